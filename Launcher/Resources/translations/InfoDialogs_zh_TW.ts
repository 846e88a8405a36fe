<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>ConnectionInfoDialog</name>
    <message>
        <source>Couldn't get download connection information.</source>
        <translation>無法取得下載連線資訊。</translation>
    </message>
    <message>
        <source>There is no download in progress.</source>
        <translation>目前沒有進行中的下載。</translation>
    </message>
    <message>
        <source>Completed: %1 of %2 (%3%)</source>
        <translation>已完成：%1 / %2 (%3%)</translation>
    </message>
    <message>
        <source>Downloaded: %1</source>
        <translation>已下載：%1</translation>
    </message>
    <message>
        <source>Download Rate: %1/s</source>
        <translation>下載速度：%1/秒</translation>
    </message>
    <message>
        <source>Local Address: %1</source>
        <translation>本機位址：%1</translation>
    </message>
    <message>
        <source>Public Address: %1</source>
        <translation>公用位址：%1</translation>
    </message>
    <message>
        <source>P2P Downloaded: %1</source>
        <translation>P2P 已下載：%1</translation>
    </message>
    <message>
        <source>P2P Download Rate: %1/s</source>
        <translation>P2P 下載速度：%1/秒</translation>
    </message>
    <message>
        <source>Direct Downloaded: %1</source>
        <translation>直接下載：%1</translation>
    </message>
    <message>
        <source>Direct Download Rate: %1/s</source>
        <translation>直接下載速度：%1/秒</translation>
    </message>
    <message>
        <source>Uploaded: %1</source>
        <translation>已上傳：%1</translation>
    </message>
    <message>
        <source>Upload Rate: %1/s</source>
        <translation>上傳速度：%1/秒</translation>
    </message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message>
        <source>Connection Information</source>
        <translation>連線資訊</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>確定</translation>
    </message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message>
        <source>Downloader Preferences</source>
        <translation>下載器設定</translation>
    </message>
    <message>
        <source>Enable peer-to-peer transfer</source>
        <translation>啟用點對點傳輸</translation>
    </message>
    <message>
        <source>Enable quick play regardless of network speed</source>
        <translation>無論網速如何皆可快速遊戲</translation>
    </message>
    <message>
        <source>Download in the background while playing</source>
        <translation>遊戲時於背景下載</translation>
    </message>
    <message>
        <source>Download in the background after quitting</source>
        <translation>結束後於背景下載</translation>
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
    <name>LanguageSelectionDialog</name>
    <message>
        <source>Please choose at least one language.</source>
        <translation>請至少選擇一種語言。</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message>
        <source>Install Language(s)</source>
        <translation>安裝語言</translation>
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
</TS>
