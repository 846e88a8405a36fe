<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>Region</name>
    <message>
        <source>Americas</source>
        <translation>미주</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>유럽</translation>
    </message>
    <message>
        <source>Asia</source>
        <translation>아시아</translation>
    </message>
    <message>
        <source>Southeast Asia</source>
        <translation>동남아시아</translation>
    </message>
    <message>
        <source>Korea / Taiwan</source>
        <translation>한국 / 대만</translation>
    </message>
    <message>
        <source>China</source>
        <translation>중국</translation>
    </message>
</context>
</TS>
