<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>Slideshow</name>
    <message>
        <source>slide01</source>
        <translation>모릭 III에 오신 것을 환영합니다</translation>
    </message>
    <message>
        <source>slide02</source>
        <translation>고대 유적의 세계를 탐험하세요</translation>
    </message>
    <message>
        <source>slide03</source>
        <translation>다가올 전투를 위해 동료를 모으세요</translation>
    </message>
    <message>
        <source>slide04</source>
        <translation>성장하며 새로운 기술을 익히세요</translation>
    </message>
    <message>
        <source>slide05</source>
        <translation>곧 모험이 시작됩니다</translation>
    </message>
</context>
</TS>
