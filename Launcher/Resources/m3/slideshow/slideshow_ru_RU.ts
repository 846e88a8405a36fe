<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Slideshow</name>
    <message>
        <source>slide01</source>
        <translation>Добро пожаловать в Morrik III</translation>
    </message>
    <message>
        <source>slide02</source>
        <translation>Исследуйте мир древних руин</translation>
    </message>
    <message>
        <source>slide03</source>
        <translation>Соберите союзников для грядущих битв</translation>
    </message>
    <message>
        <source>slide04</source>
        <translation>Осваивайте новые умения по мере роста</translation>
    </message>
    <message>
        <source>slide05</source>
        <translation>Ваше приключение скоро начнётся</translation>
    </message>
</context>
</TS>
