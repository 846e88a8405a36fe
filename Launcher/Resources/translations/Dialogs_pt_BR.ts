<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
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
<context>
    <name>MinimumSpecificationsDialog</name>
    <message>
        <source>Below Minimum Specifications</source>
        <translation>Abaixo dos requisitos mínimos</translation>
    </message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message>
        <source>Unable to Install</source>
        <translation>Não é possível instalar</translation>
    </message>
    <message>
        <source>Required Specifications:</source>
        <translation>Requisitos necessários:</translation>
    </message>
    <message>
        <source>More Info</source>
        <comment>allcaps</comment>
        <translation>Mais informações</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
</context>
</TS>
