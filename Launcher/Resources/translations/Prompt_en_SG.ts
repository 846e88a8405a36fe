<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_SG">
<context>
    <name>Prompt</name>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>PromptClass</name>
    <message>
        <source>Yes</source>
        <comment>allcaps</comment>
        <translation>Yes</translation>
    </message>
    <message>
        <source>No</source>
        <comment>allcaps</comment>
        <translation>No</translation>
    </message>
</context>
</TS>
