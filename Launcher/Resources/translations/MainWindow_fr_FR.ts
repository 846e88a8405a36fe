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
</context>
</TS>
