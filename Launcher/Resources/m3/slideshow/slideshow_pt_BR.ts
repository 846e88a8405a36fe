<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>Slideshow</name>
    <message>
        <source>slide01</source>
        <translation>Bem-vindo a Morrik III</translation>
    </message>
    <message>
        <source>slide02</source>
        <translation>Explore um mundo de ruínas antigas</translation>
    </message>
    <message>
        <source>slide03</source>
        <translation>Reúna aliados para as batalhas que virão</translation>
    </message>
    <message>
        <source>slide04</source>
        <translation>Domine novas habilidades enquanto evolui</translation>
    </message>
    <message>
        <source>slide05</source>
        <translation>Sua aventura começa em breve</translation>
    </message>
</context>
</TS>
