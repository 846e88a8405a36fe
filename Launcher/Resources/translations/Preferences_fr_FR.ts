<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>GamePreferenceDialogClass</name>
    <message>
        <source>Game Preferences</source>
        <translation>Préférences du jeu</translation>
    </message>
    <message>
        <source>Display Mode:</source>
        <translation>Mode d'affichage :</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>Fenêtré</translation>
    </message>
    <message>
        <source>Windowed (Fullscreen)</source>
        <translation>Fenêtré (plein écran)</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>Plein écran</translation>
    </message>
    <message>
        <source>Sound Hardware Acceleration</source>
        <translation>Accélération matérielle du son</translation>
    </message>
    <message>
        <source>Graphics Interface:</source>
        <translation>Interface graphique :</translation>
    </message>
    <message>
        <source>Launch the 32-bit Client</source>
        <translation>Lancer le client 32 bits</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Langue :</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <comment>allcaps</comment>
        <translation>Par défaut</translation>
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
    <name>LanguagePreferencesDialogClass</name>
    <message>
        <source>Text Language:</source>
        <translation>Langue du texte :</translation>
    </message>
    <message>
        <source>Speech Language:</source>
        <translation>Langue des voix :</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>Région :</translation>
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
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Are you sure you want to reset all game preferences?</source>
        <translation>Voulez-vous vraiment réinitialiser toutes les préférences du jeu ?</translation>
    </message>
</context>
</TS>
