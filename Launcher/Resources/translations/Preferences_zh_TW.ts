<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>GamePreferenceDialogClass</name>
    <message>
        <source>Game Preferences</source>
        <translation>遊戲設定</translation>
    </message>
    <message>
        <source>Display Mode:</source>
        <translation>顯示模式：</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>視窗</translation>
    </message>
    <message>
        <source>Windowed (Fullscreen)</source>
        <translation>視窗（全螢幕）</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>全螢幕</translation>
    </message>
    <message>
        <source>Sound Hardware Acceleration</source>
        <translation>音效硬體加速</translation>
    </message>
    <message>
        <source>Graphics Interface:</source>
        <translation>圖形介面：</translation>
    </message>
    <message>
        <source>Launch the 32-bit Client</source>
        <translation>啟動 32 位元用戶端</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>語言：</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <comment>allcaps</comment>
        <translation>還原預設</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>確定</translation>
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
        <translation>文字語言：</translation>
    </message>
    <message>
        <source>Speech Language:</source>
        <translation>語音語言：</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>地區：</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>確定</translation>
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
        <translation>確定要重設所有遊戲設定嗎？</translation>
    </message>
</context>
</TS>
