<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>Slideshow</name>
    <message>
        <source>slide01</source>
        <translation>Morrik III'e hoş geldiniz</translation>
    </message>
    <message>
        <source>slide02</source>
        <translation>Kadim harabelerle dolu bir dünyayı keşfedin</translation>
    </message>
    <message>
        <source>slide03</source>
        <translation>Yaklaşan savaşlar için müttefik toplayın</translation>
    </message>
    <message>
        <source>slide04</source>
        <translation>Geliştikçe yeni becerilerde ustalaşın</translation>
    </message>
    <message>
        <source>slide05</source>
        <translation>Maceranız yakında başlıyor</translation>
    </message>
</context>
</TS>
