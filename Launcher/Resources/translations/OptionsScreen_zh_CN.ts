<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>OptionsScreenClass</name>
    <message>
        <source>Install Directory</source>
        <translation>安装目录</translation>
    </message>
    <message>
        <source>Change</source>
        <comment>allcaps</comment>
        <translation>更改</translation>
    </message>
    <message>
        <source>Agree</source>
        <comment>allcaps</comment>
        <translation>同意</translation>
    </message>
    <message>
        <source>You must scroll to the end of the agreement to continue.</source>
        <translation>您必须滚动到协议末尾才能继续。</translation>
    </message>
    <message>
        <source>Install Languages</source>
        <translation>安装语言</translation>
    </message>
    <message>
        <source>Change Languages</source>
        <comment>allcaps</comment>
        <translation>更改语言</translation>
    </message>
</context>
<context>
    <name>OptionsScreen</name>
    <message>
        <source>%1 required</source>
        <comment>8GB required</comment>
        <translation>需要 %1</translation>
    </message>
    <message>
        <source>Choose a Folder</source>
        <translation>选择文件夹</translation>
    </message>
    <message>
        <source>Could not install.</source>
        <translation>无法安装。</translation>
    </message>
    <message>
        <source>Invalid installation options. Please try again.</source>
        <translation>安装选项无效。请重试。</translation>
    </message>
</context>
</TS>
