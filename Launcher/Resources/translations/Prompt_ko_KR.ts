<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>Prompt</name>
    <message>
        <source>Ok</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
</context>
<context>
    <name>PromptClass</name>
    <message>
        <source>Yes</source>
        <comment>allcaps</comment>
        <translation>예</translation>
    </message>
    <message>
        <source>No</source>
        <comment>allcaps</comment>
        <translation>아니요</translation>
    </message>
</context>
</TS>
