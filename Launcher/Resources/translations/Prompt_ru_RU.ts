<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Prompt</name>
    <message>
        <source>Ok</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>PromptClass</name>
    <message>
        <source>Yes</source>
        <comment>allcaps</comment>
        <translation>Да</translation>
    </message>
    <message>
        <source>No</source>
        <comment>allcaps</comment>
        <translation>Нет</translation>
    </message>
</context>
</TS>
