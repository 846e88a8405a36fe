<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>Prompt</name>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
</context>
<context>
    <name>PromptClass</name>
    <message>
        <source>Yes</source>
        <comment>allcaps</comment>
        <translation>Sì</translation>
    </message>
    <message>
        <source>No</source>
        <comment>allcaps</comment>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>MinimumSpecificationsDialog</name>
    <message>
        <source>Below Minimum Specifications</source>
        <translation>Sotto i requisiti minimi</translation>
    </message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message>
        <source>Unable to Install</source>
        <translation>Impossibile installare</translation>
    </message>
    <message>
        <source>Required Specifications:</source>
        <translation>Requisiti necessari:</translation>
    </message>
    <message>
        <source>More Info</source>
        <comment>allcaps</comment>
        <translation>Altre info</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
</context>
</TS>
