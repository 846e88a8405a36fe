<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Slideshow</name>
    <message>
        <source>slide01</source>
        <translation>Bienvenue dans Morrik III</translation>
    </message>
    <message>
        <source>slide02</source>
        <translation>Explorez un monde de ruines antiques</translation>
    </message>
    <message>
        <source>slide03</source>
        <translation>Rassemblez des alliés pour les batailles à venir</translation>
    </message>
    <message>
        <source>slide04</source>
        <translation>Maîtrisez de nouvelles compétences</translation>
    </message>
    <message>
        <source>slide05</source>
        <translation>Votre aventure commence bientôt</translation>
    </message>
</context>
</TS>
