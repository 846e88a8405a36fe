<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>OptionsScreenClass</name>
    <message>
        <source>Install Directory</source>
        <translation>Répertoire d'installation</translation>
    </message>
    <message>
        <source>Change</source>
        <comment>allcaps</comment>
        <translation>Modifier</translation>
    </message>
    <message>
        <source>Agree</source>
        <comment>allcaps</comment>
        <translation>Accepter</translation>
    </message>
    <message>
        <source>You must scroll to the end of the agreement to continue.</source>
        <translation>Vous devez faire défiler le contrat jusqu'à la fin pour continuer.</translation>
    </message>
    <message>
        <source>Install Languages</source>
        <translation>Langues d'installation</translation>
    </message>
    <message>
        <source>Change Languages</source>
        <comment>allcaps</comment>
        <translation>Changer de langues</translation>
    </message>
</context>
<context>
    <name>OptionsScreen</name>
    <message>
        <source>%1 required</source>
        <comment>8GB required</comment>
        <translation>%1 requis</translation>
    </message>
    <message>
        <source>Choose a Folder</source>
        <translation>Choisir un dossier</translation>
    </message>
    <message>
        <source>Could not install.</source>
        <translation>Installation impossible.</translation>
    </message>
    <message>
        <source>Invalid installation options. Please try again.</source>
        <translation>Options d'installation non valides. Veuillez réessayer.</translation>
    </message>
</context>
</TS>
