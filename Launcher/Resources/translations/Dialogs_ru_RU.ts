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
<context>
    <name>MinimumSpecificationsDialog</name>
    <message>
        <source>Below Minimum Specifications</source>
        <translation>Ниже минимальных требований</translation>
    </message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message>
        <source>Unable to Install</source>
        <translation>Установка невозможна</translation>
    </message>
    <message>
        <source>Required Specifications:</source>
        <translation>Требования:</translation>
    </message>
    <message>
        <source>More Info</source>
        <comment>allcaps</comment>
        <translation>Подробнее</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>ОК</translation>
    </message>
</context>
</TS>
