<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_PT">
<context>
    <name>Prompt</name>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>PromptClass</name>
    <message>
        <source>Yes</source>
        <comment>allcaps</comment>
        <translation>Sim</translation>
    </message>
    <message>
        <source>No</source>
        <comment>allcaps</comment>
        <translation>Não</translation>
    </message>
</context>
</TS>
