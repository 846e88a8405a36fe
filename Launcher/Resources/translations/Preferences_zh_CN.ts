<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>GamePreferenceDialogClass</name>
    <message>
        <source>Game Preferences</source>
        <translation>游戏设置</translation>
    </message>
    <message>
        <source>Display Mode:</source>
        <translation>显示模式：</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>窗口</translation>
    </message>
    <message>
        <source>Windowed (Fullscreen)</source>
        <translation>窗口（全屏）</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>全屏</translation>
    </message>
    <message>
        <source>Sound Hardware Acceleration</source>
        <translation>声音硬件加速</translation>
    </message>
    <message>
        <source>Graphics Interface:</source>
        <translation>图形接口：</translation>
    </message>
    <message>
        <source>Launch the 32-bit Client</source>
        <translation>启动 32 位客户端</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>语言：</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <comment>allcaps</comment>
        <translation>恢复默认</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message>
        <source>Text Language:</source>
        <translation>文本语言：</translation>
    </message>
    <message>
        <source>Speech Language:</source>
        <translation>语音语言：</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>地区：</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Are you sure you want to reset all game preferences?</source>
        <translation>确定要重置所有游戏设置吗？</translation>
    </message>
</context>
</TS>
