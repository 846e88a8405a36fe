<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Game Preferences</source>
        <translation>游戏设置</translation>
    </message>
    <message>
        <source>Reset Game Preferences</source>
        <translation>重置游戏设置</translation>
    </message>
    <message>
        <source>Downloader Preferences</source>
        <translation>下载设置</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>家长控制</translation>
    </message>
    <message>
        <source>Download Public Test</source>
        <translation>下载公开测试</translation>
    </message>
    <message>
        <source>Play Public Test</source>
        <translation>进入公开测试</translation>
    </message>
    <message>
        <source>Language Preferences</source>
        <translation>语言设置</translation>
    </message>
    <message>
        <source>Connection Information</source>
        <translation>连接信息</translation>
    </message>
    <message>
        <source>Community Website</source>
        <translation>社区网站</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>论坛</translation>
    </message>
    <message>
        <source>Technical Support</source>
        <translation>技术支持</translation>
    </message>
    <message>
        <source>Repair Tool</source>
        <translation>修复工具</translation>
    </message>
    <message>
        <source>%1 will be closed to run this repair tool.  Do you want to continue?</source>
        <translation>运行修复工具需要关闭%1。  是否继续？</translation>
    </message>
    <message>
        <source>The %1 launcher is already running. Please close it before running the %2 launcher.</source>
        <translation>%1 启动器已在运行。请先将其关闭，再运行 %2 启动器。</translation>
    </message>
    <message>
        <source>Your installation of %1 must be optimized before you can play. This process takes 15-60 minutes and should not be canceled once it begins. Do you wish to proceed?</source>
        <translation>必须先优化 %1 的安装，然后才能开始游戏。此过程需要 15-60 分钟，开始后请勿取消。是否继续？</translation>
    </message>
    <message>
        <source>Begin</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Close Launcher</source>
        <translation>关闭启动器</translation>
    </message>
    <message>
        <source>Please run the game launcher from your game directory.</source>
        <translation>请从游戏目录运行游戏启动器。</translation>
    </message>
    <message>
        <source>Product code (%1) not recognized.</source>
        <translation>无法识别产品代码 (%1)。</translation>
    </message>
</context>
</TS>
