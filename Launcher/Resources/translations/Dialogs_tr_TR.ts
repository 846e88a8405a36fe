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
<context>
    <name>MinimumSpecificationsDialog</name>
    <message>
        <source>Below Minimum Specifications</source>
        <translation>Asgari gereksinimlerin altında</translation>
    </message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message>
        <source>Unable to Install</source>
        <translation>Yüklenemiyor</translation>
    </message>
    <message>
        <source>Required Specifications:</source>
        <translation>Gerekli özellikler:</translation>
    </message>
    <message>
        <source>More Info</source>
        <comment>allcaps</comment>
        <translation>Daha fazla bilgi</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>Tamam</translation>
    </message>
</context>
</TS>
