<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Infos</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Game Preferences</source>
        <translation>Préférences du jeu</translation>
    </message>
    <message>
        <source>Reset Game Preferences</source>
        <translation>Réinitialiser les préférences du jeu</translation>
    </message>
    <message>
        <source>Downloader Preferences</source>
        <translation>Préférences de téléchargement</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>Contrôle parental</translation>
    </message>
    <message>
        <source>Download Public Test</source>
        <translation>Télécharger le test public</translation>
    </message>
    <message>
        <source>Play Public Test</source>
        <translation>Jouer au test public</translation>
    </message>
    <message>
        <source>Language Preferences</source>
        <translation>Préférences de langue</translation>
    </message>
    <message>
        <source>Connection Information</source>
        <translation>Informations de connexion</translation>
    </message>
    <message>
        <source>Community Website</source>
        <translation>Site de la communauté</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>Forums</translation>
    </message>
    <message>
        <source>Technical Support</source>
        <translation>Assistance technique</translation>
    </message>
    <message>
        <source>Repair Tool</source>
        <translation>Outil de réparation</translation>
    </message>
    <message>
        <source>%1 will be closed to run this repair tool.  Do you want to continue?</source>
        <translation>%1 sera fermé pour lancer l'outil de réparation.  Voulez-vous continuer ?</translation>
    </message>
    <message>
        <source>The %1 launcher is already running. Please close it before running the %2 launcher.</source>
        <translation>Le lanceur de %1 est déjà en cours d'exécution. Veuillez le fermer avant d'exécuter le lanceur de %2.</translation>
    </message>
    <message>
        <source>Your installation of %1 must be optimized before you can play. This process takes 15-60 minutes and should not be canceled once it begins. Do you wish to proceed?</source>
        <translation>Votre installation de %1 doit être optimisée avant que vous puissiez jouer. Cette opération dure de 15 à 60 minutes et ne doit pas être annulée une fois commencée. Voulez-vous continuer ?</translation>
    </message>
    <message>
        <source>Begin</source>
        <translation>Commencer</translation>
    </message>
    <message>
        <source>Close Launcher</source>
        <translation>Fermer le lanceur</translation>
    </message>
    <message>
        <source>Please run the game launcher from your game directory.</source>
        <translation>Veuillez exécuter le lanceur du jeu depuis le répertoire du jeu.</translation>
    </message>
    <message>
        <source>Product code (%1) not recognized.</source>
        <translation>Code produit (%1) non reconnu.</translation>
    </message>
</context>
</TS>
