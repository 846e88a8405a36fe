<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>OptionsScreenClass</name>
    <message>
        <source>Install Directory</source>
        <translation>설치 폴더</translation>
    </message>
    <message>
        <source>Change</source>
        <comment>allcaps</comment>
        <translation>변경</translation>
    </message>
    <message>
        <source>Agree</source>
        <comment>allcaps</comment>
        <translation>동의</translation>
    </message>
    <message>
        <source>You must scroll to the end of the agreement to continue.</source>
        <translation>계속하려면 약관을 끝까지 스크롤해야 합니다.</translation>
    </message>
    <message>
        <source>Install Languages</source>
        <translation>설치 언어</translation>
    </message>
    <message>
        <source>Change Languages</source>
        <comment>allcaps</comment>
        <translation>언어 변경</translation>
    </message>
</context>
<context>
    <name>OptionsScreen</name>
    <message>
        <source>%1 required</source>
        <comment>8GB required</comment>
        <translation>%1 필요</translation>
    </message>
    <message>
        <source>Choose a Folder</source>
        <translation>폴더 선택</translation>
    </message>
    <message>
        <source>Could not install.</source>
        <translation>설치할 수 없습니다.</translation>
    </message>
    <message>
        <source>Invalid installation options. Please try again.</source>
        <translation>설치 옵션이 잘못되었습니다. 다시 시도해 주십시오.</translation>
    </message>
</context>
</TS>
