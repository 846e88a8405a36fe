<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>Prompt</name>
    <message>
        <source>Ok</source>
        <translation>Tamam</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>İptal</translation>
    </message>
</context>
<context>
    <name>PromptClass</name>
    <message>
        <source>Yes</source>
        <comment>allcaps</comment>
        <translation>Evet</translation>
    </message>
    <message>
        <source>No</source>
        <comment>allcaps</comment>
        <translation>Hayır</translation>
    </message>
</context>
</TS>
