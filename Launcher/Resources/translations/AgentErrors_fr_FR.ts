<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>AgentErrors</name>
    <message>
        <source>An unexpected disk error occurred.  Please contact Customer Support.</source>
        <translation>Une erreur de disque inattendue s'est produite.  Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>An unexpected file management error has occurred.  Please try again.</source>
        <translation>Une erreur inattendue de gestion des fichiers s'est produite.  Veuillez réessayer.</translation>
    </message>
    <message>
        <source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Impossible de lire un fichier requis.  Veuillez fermer toutes les autres applications, désactiver temporairement votre antivirus et réessayer.</translation>
    </message>
    <message>
        <source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Impossible d'écrire dans un fichier requis.  Veuillez fermer toutes les autres applications, désactiver temporairement votre antivirus et réessayer.</translation>
    </message>
    <message>
        <source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source>
        <translation>Impossible de modifier les autorisations d'un fichier essentiel.  Veuillez vous connecter en tant qu'administrateur et réessayer.</translation>
    </message>
    <message>
        <source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Impossible de lancer un fichier essentiel.  Veuillez fermer toutes les autres applications, désactiver temporairement votre antivirus et réessayer.  Vous pouvez aussi vous connecter en tant qu'administrateur et réessayer.</translation>
    </message>
    <message>
        <source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Un fichier requis est verrouillé par une autre application.  Veuillez fermer toutes les autres applications, désactiver temporairement votre antivirus et réessayer.</translation>
    </message>
    <message>
        <source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Impossible d'accéder à un dossier verrouillé par une autre application.  Veuillez fermer toutes les autres applications, désactiver temporairement votre antivirus et réessayer.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Une erreur inattendue s'est produite dans le registre de l'Orvalis Update Agent.  Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>Failed to read from the Orvalis Update Agent registry. Please contact Customer Support.</source>
        <translation>Impossible de lire le registre de l'Orvalis Update Agent. Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>Failed to write to the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Impossible d'écrire dans le registre de l'Orvalis Update Agent.  Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>An unexpected decryption error occurred.  Please contact Customer Support.</source>
        <translation>Une erreur de déchiffrement inattendue s'est produite.  Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>An unexpected threading error has occurred.  Please restart your computer and try again.</source>
        <translation>Une erreur de thread inattendue s'est produite.  Veuillez redémarrer votre ordinateur et réessayer.</translation>
    </message>
    <message>
        <source>Failed to create thread.  Please restart your computer and try again.</source>
        <translation>Impossible de créer un thread.  Veuillez redémarrer votre ordinateur et réessayer.</translation>
    </message>
    <message>
        <source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source>
        <translation>Vous n'avez pas l'autorisation d'effectuer cette action, car vous ne disposez pas des privilèges nécessaires. Veuillez vérifier que vous exécutez ce programme en tant qu'administrateur et réessayer. Sous Windows, choisissez « oui » si une fenêtre vous demande d'autoriser des modifications sur votre ordinateur.

Si cette erreur se reproduit, veuillez vous adresser à votre administrateur système ou contacter le service client.</translation>
    </message>
    <message>
        <source>Failed to connect to the internet.  Please check your internet connection and try again.</source>
        <translation>Impossible de se connecter à Internet.  Veuillez vérifier votre connexion Internet et réessayer.</translation>
    </message>
    <message>
        <source>Failed to download a required file.  Please check your internet connection and try again.</source>
        <translation>Impossible de télécharger un fichier requis.  Veuillez vérifier votre connexion Internet et réessayer.</translation>
    </message>
    <message>
        <source>This download isn't authorized by the Vexmoor Tracker.  Please contact Customer Support.</source>
        <translation>Ce téléchargement n'est pas autorisé par le Vexmoor Tracker.  Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>Failed to download information about the next patch. Check your network connection.</source>
        <translation>Impossible de télécharger les informations du prochain correctif. Vérifiez votre connexion réseau.</translation>
    </message>
    <message>
        <source>An unexpected streaming error occurred.  Please contact Customer Support.</source>
        <translation>Une erreur de streaming inattendue s'est produite.  Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>Failed to start the streaming download. Please check your internet connection and try again.</source>
        <translation>Impossible de démarrer le téléchargement en streaming. Veuillez vérifier votre connexion Internet et réessayer.</translation>
    </message>
    <message>
        <source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source>
        <translation>Une erreur de communication inattendue s'est produite.  Veuillez réessayer ou contacter le service client.</translation>
    </message>
    <message>
        <source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source>
        <translation>Une erreur de communication JSON inattendue s'est produite.  Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent.  Please contact Customer Support.</source>
        <translation>Une erreur inattendue s'est produite dans l'Orvalis Update Agent.  Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>This product or game identifier was not recognized. Please contact Customer Support.</source>
        <translation>Cet identifiant de produit ou de jeu n'a pas été reconnu. Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found.  Please try again.</source>
        <translation>Des informations nécessaires au registre de l'Orvalis Update Agent sont introuvables.  Veuillez réessayer.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not understood.  Please contact Customer Support.</source>
        <translation>Des informations nécessaires au registre de l'Orvalis Update Agent n'ont pas été comprises.  Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found or was not understood.  Please contact Customer Support.</source>
        <translation>Des informations nécessaires au registre de l'Orvalis Update Agent sont introuvables ou n'ont pas été comprises.  Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source>
        <translation>Une erreur inattendue s'est produite lors du téléchargement d'un fichier de sauvegarde.  Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source>
        <translation>Une erreur inattendue s'est produite lors du traitement d'une ressource. Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source>
        <translation>Une erreur inattendue s'est produite lors de l'ajout d'une ressource enfant. Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source>
        <translation>Une erreur inattendue s'est produite lors de la recherche d'une tâche pour cette ressource. Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source>
        <translation>Une erreur inattendue s'est produite lors de la création d'une ressource. Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>An unexpected system error occurred. Please contact customer support.</source>
        <translation>Une erreur système inattendue s'est produite. Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Vexmoor Agent from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Le service Ouverture de session secondaire (Exécuter en tant que...) de votre ordinateur est désactivé, ce qui empêche le Vexmoor Agent de fonctionner correctement. Veuillez fermer toutes les autres applications, désactiver temporairement votre antivirus et réessayer.  Vous pouvez aussi vous connecter en tant qu'administrateur et réessayer.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source>
        <translation>Une erreur inattendue s'est produite pendant l'installation. Veuillez réessayer ou contacter le service client.</translation>
    </message>
    <message>
        <source>The folder you selected cannot be used. Please select a different folder.</source>
        <translation>Le dossier sélectionné ne peut pas être utilisé. Veuillez choisir un autre dossier.</translation>
    </message>
    <message>
        <source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source>
        <translation>L'espace disponible sur votre disque dur est insuffisant. Veuillez libérer de l'espace ou choisir un autre disque et réessayer.</translation>
    </message>
    <message>
        <source>Failed to download a required update. Please check your internet connection and try again.</source>
        <translation>Impossible de télécharger une mise à jour requise. Veuillez vérifier votre connexion Internet et réessayer.</translation>
    </message>
    <message>
        <source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source>
        <translation>Vous n'avez pas l'autorisation d'utiliser ce dossier.  Veuillez choisir un autre dossier ou vérifier que vous exécutez ce programme en tant qu'administrateur, puis réessayer.</translation>
    </message>
    <message>
        <source>An unexpected downloading error has occurred.  Please check your internet connection and try again.</source>
        <translation>Une erreur de téléchargement inattendue s'est produite.  Veuillez vérifier votre connexion Internet et réessayer.</translation>
    </message>
    <message>
        <source>You must agree to the End User License Agreement to continue.</source>
        <translation>Vous devez accepter le contrat de licence utilisateur final pour continuer.</translation>
    </message>
    <message>
        <source>The installation preferences you selected cannot be used. Please contact Customer Support.</source>
        <translation>Les préférences d'installation sélectionnées ne peuvent pas être utilisées. Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Les données nécessaires à l'installation de ce jeu sont introuvables.  Veuillez réessayer. Si cette erreur se reproduit, essayez d'installer %1 en téléchargement numérique sur Orvalis.</translation>
    </message>
    <message>
        <source>The disk doesn't have enough free space to install %1. Please free up space.</source>
        <translation>Le disque n'a pas assez d'espace libre pour installer %1. Veuillez libérer de l'espace.</translation>
    </message>
    <message>
        <source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source>
        <translation>Votre système d'exploitation ne répond pas à la configuration minimale de %1. L'installation va être annulée.</translation>
    </message>
    <message>
        <source>Please insert the disc labeled %1.</source>
        <translation>Veuillez insérer le disque intitulé %1.</translation>
    </message>
    <message>
        <source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source>
        <translation>Un dossier nommé %1 existe déjà à cet emplacement.  Le dossier existant sera remplacé et tous ses fichiers seront supprimés.  Continuer ?</translation>
    </message>
    <message>
        <source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source>
        <translation>La longueur du chemin du fichier dépasse la taille maximale de %1. Veuillez installer dans un chemin au nom plus court.</translation>
    </message>
    <message>
        <source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source>
        <translation>Impossible de télécharger un fichier d'installation requis (%1).  Veuillez vérifier votre connexion Internet et réessayer.</translation>
    </message>
    <message>
        <source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Impossible de démarrer votre installation.  Veuillez réessayer. Si cette erreur se reproduit, essayez d'installer %1 en téléchargement numérique sur Orvalis.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to uninstall. Please try again or delete %1 files manually.</source>
        <translation>Une erreur inattendue s'est produite pendant la désinstallation. Veuillez réessayer ou supprimer manuellement les fichiers de %1.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be read.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Le dossier situé à %1 n'a pas pu être lu.  Veuillez fermer toutes les autres applications, désactiver temporairement votre antivirus et réessayer.  Vous pouvez aussi vous connecter en tant qu'administrateur et réessayer.</translation>
    </message>
    <message>
        <source>An unexpected error has occurred in %1.  Please contact Customer Support.</source>
        <translation>Une erreur inattendue s'est produite dans %1.  Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>An option (%1) could not be passed to the Orvalis Update Agent. Please contact Customer Support.</source>
        <translation>Une option (%1) n'a pas pu être transmise à l'Orvalis Update Agent. Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>Failed to connect to the server (%1) to check for required updates. Please check your internet connection and try again.</source>
        <translation>Impossible de se connecter au serveur (%1) pour rechercher les mises à jour requises. Veuillez vérifier votre connexion Internet et réessayer.</translation>
    </message>
    <message>
        <source>%1 cannot be patched using Orvalis.  Please log in to %1 if you wish to update it.</source>
        <translation>%1 ne peut pas être mis à jour avec Orvalis.  Veuillez vous connecter à %1 si vous souhaitez le mettre à jour.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be accessed.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Le dossier situé à %1 est inaccessible.  Veuillez fermer toutes les autres applications, désactiver temporairement votre antivirus et réessayer.  Vous pouvez aussi vous connecter en tant qu'administrateur et réessayer.</translation>
    </message>
    <message>
        <source>Orvalis could not process update information received from the server (%1). Please contact Customer Support.</source>
        <translation>Orvalis n'a pas pu traiter les informations de mise à jour reçues du serveur (%1). Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to change this option: %1. Please contact Customer Support.</source>
        <translation>Une erreur inattendue s'est produite lors de la modification de cette option : %1. Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>Your system does not meet the minimum recommended specs for %1.  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Votre système ne répond pas à la configuration minimale recommandée pour %1.  Si vous continuez, votre expérience de jeu risque d'être insatisfaisante.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be written to.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Impossible d'écrire dans le dossier situé à %1.  Veuillez fermer toutes les autres applications, désactiver temporairement votre antivirus et réessayer.  Vous pouvez aussi vous connecter en tant qu'administrateur et réessayer.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source>
        <translation>L'application (%1) et le serveur (%2) n'ont pas pu communiquer correctement. Veuillez réessayer ou contacter le service client.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to %1 %2. Please try again or contact Customer Support.</source>
        <translation>Une erreur inattendue s'est produite en essayant de %1 %2. Veuillez réessayer ou contacter le service client.</translation>
    </message>
    <message>
        <source>You can't %1 while %2.  Please wait, or stop %2, and try again.  If this error reoccurs, please contact Customer Support.</source>
        <translation>Impossible de %1 pendant %2.  Veuillez patienter ou arrêter %2, puis réessayer.  Si cette erreur se reproduit, veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>Your CPU does not meet the minimum recommended specs for %1 (minimum: %2).  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Votre processeur ne répond pas à la configuration minimale recommandée pour %1 (minimum : %2).  Si vous continuez, votre expérience de jeu risque d'être insatisfaisante.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please contact Customer Support.</source>
        <translation>L'application (%1) et le serveur (%2) n'ont pas pu communiquer correctement. Veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>Your system memory does not meet the minimum recommended specs for %1 (minimum: %2). If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>La mémoire de votre système ne répond pas à la configuration minimale recommandée pour %1 (minimum : %2). Si vous continuez, votre expérience de jeu risque d'être insatisfaisante.</translation>
    </message>
    <message>
        <source>Your preferred language[s]; %1, %2 are not available for %3.  If you continue, %3 will be installed in %4.</source>
        <translation>Vos langues préférées %1, %2 ne sont pas disponibles pour %3.  Si vous continuez, %3 sera installé en %4.</translation>
    </message>
</context>
</TS>
