<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ProgressScreen</name>
    <message>
        <source>Installing...</source>
        <translation>正在安装...</translation>
    </message>
    <message>
        <source>Reconfiguring game files. Please wait.</source>
        <translation>正在重新配置游戏文件，请稍候。</translation>
    </message>
    <message>
        <source>Are you sure you want to stop the optimization process?</source>
        <translation>确定要停止优化过程吗？</translation>
    </message>
    <message>
        <source>Install complete</source>
        <translation>安装完成</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>正在取消...</translation>
    </message>
    <message>
        <source>Initializing...</source>
        <translation>正在初始化...</translation>
    </message>
    <message>
        <source>Game is up to date</source>
        <translation>游戏已是最新版本</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>跳过</translation>
    </message>
    <message>
        <source>Repairing...</source>
        <translation>正在修复...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>开始游戏</translation>
    </message>
    <message>
        <source>Repair complete.</source>
        <translation>修复完成。</translation>
    </message>
    <message>
        <source>Launching...</source>
        <translation>正在启动...</translation>
    </message>
    <message>
        <source>Downloading data for an upcoming patch.</source>
        <translation>正在下载即将推出的补丁数据。</translation>
    </message>
    <message>
        <source>Recalibrating...</source>
        <translation>正在重新校准...</translation>
    </message>
    <message>
        <source>Updating %1</source>
        <translation>正在更新%1</translation>
    </message>
    <message>
        <source>Install not complete.  Are you sure you wish to cancel?</source>
        <translation>安装尚未完成。确定要取消吗？</translation>
    </message>
    <message>
        <source>An unknown error (%1) has occured when attempting to download data.</source>
        <translation>尝试下载数据时发生未知错误（%1）。</translation>
    </message>
    <message>
        <source>The latest news will appear here once it can be reached.</source>
        <translation>一旦可以访问，最新新闻将显示在这里。</translation>
    </message>
    <message>
        <source>SETUP</source>
        <translation>准备</translation>
    </message>
    <message>
        <source>PLAYABLE</source>
        <translation>可游戏</translation>
    </message>
    <message>
        <source>OPTIMAL</source>
        <translation>最佳</translation>
    </message>
    <message>
        <source>UPDATING FILES</source>
        <translation>正在更新文件</translation>
    </message>
    <message>
        <source>TOTAL DOWNLOAD REMAINING:</source>
        <translation>剩余下载总量：</translation>
    </message>
    <message>
        <source>/s</source>
        <translation>/秒</translation>
    </message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message>
        <source>Story So Far</source>
        <translation>前情回顾</translation>
    </message>
    <message>
        <source>Game Guide</source>
        <translation>游戏指南</translation>
    </message>
    <message>
        <source>Play</source>
        <comment>allcaps</comment>
        <translation>开始游戏</translation>
    </message>
</context>
</TS>
