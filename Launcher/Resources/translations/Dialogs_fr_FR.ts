<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Prompt</name>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>PromptClass</name>
    <message>
        <source>Yes</source>
        <comment>allcaps</comment>
        <translation>Oui</translation>
    </message>
    <message>
        <source>No</source>
        <comment>allcaps</comment>
        <translation>Non</translation>
    </message>
</context>
<context>
    <name>MinimumSpecificationsDialog</name>
    <message>
        <source>Below Minimum Specifications</source>
        <translation>Configuration minimale non atteinte</translation>
    </message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message>
        <source>Unable to Install</source>
        <translation>Installation impossible</translation>
    </message>
    <message>
        <source>Required Specifications:</source>
        <translation>Configuration requise :</translation>
    </message>
    <message>
        <source>More Info</source>
        <comment>allcaps</comment>
        <translation>Plus d'infos</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
</context>
</TS>
