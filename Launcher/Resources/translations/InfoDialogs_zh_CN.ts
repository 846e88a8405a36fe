<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ConnectionInfoDialog</name>
    <message>
        <source>Couldn't get download connection information.</source>
        <translation>无法获取下载连接信息。</translation>
    </message>
    <message>
        <source>There is no download in progress.</source>
        <translation>当前没有正在进行的下载。</translation>
    </message>
    <message>
        <source>Completed: %1 of %2 (%3%)</source>
        <translation>已完成：%1 / %2 (%3%)</translation>
    </message>
    <message>
        <source>Downloaded: %1</source>
        <translation>已下载：%1</translation>
    </message>
    <message>
        <source>Download Rate: %1/s</source>
        <translation>下载速度：%1/秒</translation>
    </message>
    <message>
        <source>Local Address: %1</source>
        <translation>本地地址：%1</translation>
    </message>
    <message>
        <source>Public Address: %1</source>
        <translation>公网地址：%1</translation>
    </message>
    <message>
        <source>P2P Downloaded: %1</source>
        <translation>P2P 已下载：%1</translation>
    </message>
    <message>
        <source>P2P Download Rate: %1/s</source>
        <translation>P2P 下载速度：%1/秒</translation>
    </message>
    <message>
        <source>Direct Downloaded: %1</source>
        <translation>直接下载：%1</translation>
    </message>
    <message>
        <source>Direct Download Rate: %1/s</source>
        <translation>直接下载速度：%1/秒</translation>
    </message>
    <message>
        <source>Uploaded: %1</source>
        <translation>已上传：%1</translation>
    </message>
    <message>
        <source>Upload Rate: %1/s</source>
        <translation>上传速度：%1/秒</translation>
    </message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message>
        <source>Connection Information</source>
        <translation>连接信息</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message>
        <source>Downloader Preferences</source>
        <translation>下载器设置</translation>
    </message>
    <message>
        <source>Enable peer-to-peer transfer</source>
        <translation>启用点对点传输</translation>
    </message>
    <message>
        <source>Enable quick play regardless of network speed</source>
        <translation>无论网速如何都可快速游戏</translation>
    </message>
    <message>
        <source>Download in the background while playing</source>
        <translation>游戏时在后台下载</translation>
    </message>
    <message>
        <source>Download in the background after quitting</source>
        <translation>退出后在后台下载</translation>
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
    <name>LanguageSelectionDialog</name>
    <message>
        <source>Please choose at least one language.</source>
        <translation>请至少选择一种语言。</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message>
        <source>Install Language(s)</source>
        <translation>安装语言</translation>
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
</TS>
