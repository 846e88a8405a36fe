<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>ConnectionInfoDialog</name>
    <message>
        <source>Couldn't get download connection information.</source>
        <translation>Impossible d'obtenir les informations de connexion du téléchargement.</translation>
    </message>
    <message>
        <source>There is no download in progress.</source>
        <translation>Aucun téléchargement en cours.</translation>
    </message>
    <message>
        <source>Completed: %1 of %2 (%3%)</source>
        <translation>Terminé : %1 sur %2 (%3%)</translation>
    </message>
    <message>
        <source>Downloaded: %1</source>
        <translation>Téléchargé : %1</translation>
    </message>
    <message>
        <source>Download Rate: %1/s</source>
        <translation>Débit de téléchargement : %1/s</translation>
    </message>
    <message>
        <source>Local Address: %1</source>
        <translation>Adresse locale : %1</translation>
    </message>
    <message>
        <source>Public Address: %1</source>
        <translation>Adresse publique : %1</translation>
    </message>
    <message>
        <source>P2P Downloaded: %1</source>
        <translation>Téléchargé en P2P : %1</translation>
    </message>
    <message>
        <source>P2P Download Rate: %1/s</source>
        <translation>Débit P2P : %1/s</translation>
    </message>
    <message>
        <source>Direct Downloaded: %1</source>
        <translation>Téléchargé en direct : %1</translation>
    </message>
    <message>
        <source>Direct Download Rate: %1/s</source>
        <translation>Débit direct : %1/s</translation>
    </message>
    <message>
        <source>Uploaded: %1</source>
        <translation>Envoyé : %1</translation>
    </message>
    <message>
        <source>Upload Rate: %1/s</source>
        <translation>Débit d'envoi : %1/s</translation>
    </message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message>
        <source>Connection Information</source>
        <translation>Informations de connexion</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message>
        <source>Downloader Preferences</source>
        <translation>Préférences du téléchargeur</translation>
    </message>
    <message>
        <source>Enable peer-to-peer transfer</source>
        <translation>Activer le transfert pair à pair</translation>
    </message>
    <message>
        <source>Enable quick play regardless of network speed</source>
        <translation>Jeu rapide quelle que soit la vitesse du réseau</translation>
    </message>
    <message>
        <source>Download in the background while playing</source>
        <translation>Télécharger en arrière-plan pendant le jeu</translation>
    </message>
    <message>
        <source>Download in the background after quitting</source>
        <translation>Télécharger en arrière-plan après avoir quitté</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message>
        <source>Please choose at least one language.</source>
        <translation>Veuillez choisir au moins une langue.</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message>
        <source>Install Language(s)</source>
        <translation>Langue(s) d'installation</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Annuler</translation>
    </message>
</context>
</TS>
