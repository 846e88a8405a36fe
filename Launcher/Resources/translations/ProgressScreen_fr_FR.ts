<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>ProgressScreen</name>
    <message>
        <source>Installing...</source>
        <translation>Installation...</translation>
    </message>
    <message>
        <source>Reconfiguring game files. Please wait.</source>
        <translation>Reconfiguration des fichiers du jeu. Veuillez patienter.</translation>
    </message>
    <message>
        <source>Are you sure you want to stop the optimization process?</source>
        <translation>Voulez-vous vraiment arrêter le processus d'optimisation ?</translation>
    </message>
    <message>
        <source>Install complete</source>
        <translation>Installation terminée</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>Annulation...</translation>
    </message>
    <message>
        <source>Initializing...</source>
        <translation>Initialisation...</translation>
    </message>
    <message>
        <source>Game is up to date</source>
        <translation>Le jeu est à jour</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Passer</translation>
    </message>
    <message>
        <source>Repairing...</source>
        <translation>Réparation...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Jouer</translation>
    </message>
    <message>
        <source>Repair complete.</source>
        <translation>Réparation terminée.</translation>
    </message>
    <message>
        <source>Launching...</source>
        <translation>Lancement...</translation>
    </message>
    <message>
        <source>Downloading data for an upcoming patch.</source>
        <translation>Téléchargement des données d'un prochain patch.</translation>
    </message>
    <message>
        <source>Recalibrating...</source>
        <translation>Recalibrage...</translation>
    </message>
    <message>
        <source>Updating %1</source>
        <translation>Mise à jour de %1</translation>
    </message>
    <message>
        <source>Install not complete.  Are you sure you wish to cancel?</source>
        <translation>Installation inachevée.  Voulez-vous vraiment annuler ?</translation>
    </message>
    <message>
        <source>An unknown error (%1) has occured when attempting to download data.</source>
        <translation>Une erreur inconnue (%1) s'est produite lors du téléchargement des données.</translation>
    </message>
    <message>
        <source>The latest news will appear here once it can be reached.</source>
        <translation>Les dernières nouvelles s'afficheront ici dès qu'elles seront accessibles.</translation>
    </message>
    <message>
        <source>SETUP</source>
        <translation>INSTALLATION</translation>
    </message>
    <message>
        <source>PLAYABLE</source>
        <translation>JOUABLE</translation>
    </message>
    <message>
        <source>OPTIMAL</source>
        <translation>OPTIMAL</translation>
    </message>
    <message>
        <source>UPDATING FILES</source>
        <translation>MISE À JOUR DES FICHIERS</translation>
    </message>
    <message>
        <source>TOTAL DOWNLOAD REMAINING:</source>
        <translation>TÉLÉCHARGEMENT RESTANT :</translation>
    </message>
    <message>
        <source>/s</source>
        <translation>/s</translation>
    </message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message>
        <source>Story So Far</source>
        <translation>L'histoire jusqu'ici</translation>
    </message>
    <message>
        <source>Game Guide</source>
        <translation>Guide du jeu</translation>
    </message>
    <message>
        <source>Play</source>
        <comment>allcaps</comment>
        <translation>Jouer</translation>
    </message>
</context>
</TS>
