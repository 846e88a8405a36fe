<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>Slideshow</name>
    <message>
        <source>slide01</source>
        <translation>Welcome to Morrik III</translation>
    </message>
    <message>
        <source>slide02</source>
        <translation>Explore a world of ancient ruins</translation>
    </message>
    <message>
        <source>slide03</source>
        <translation>Gather allies for the battles ahead</translation>
    </message>
    <message>
        <source>slide04</source>
        <translation>Master new skills as you grow</translation>
    </message>
    <message>
        <source>slide05</source>
        <translation>Your adventure begins soon</translation>
    </message>
</context>
</TS>
