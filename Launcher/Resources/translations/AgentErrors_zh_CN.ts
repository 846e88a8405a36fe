<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AgentErrors</name>
    <message>
        <source>An unexpected disk error occurred.  Please contact Customer Support.</source>
        <translation>发生意外的磁盘错误。请联系客户支持。</translation>
    </message>
    <message>
        <source>An unexpected file management error has occurred.  Please try again.</source>
        <translation>发生意外的文件管理错误。请重试。</translation>
    </message>
    <message>
        <source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>无法读取所需文件。请关闭所有其他应用程序，暂时停用杀毒软件，然后重试。</translation>
    </message>
    <message>
        <source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>无法写入所需文件。请关闭所有其他应用程序，暂时停用杀毒软件，然后重试。</translation>
    </message>
    <message>
        <source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source>
        <translation>无法更改关键文件的权限。请以管理员身份登录，然后重试。</translation>
    </message>
    <message>
        <source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>无法启动关键文件。请关闭所有其他应用程序，暂时停用杀毒软件，然后重试。或者以管理员身份登录后重试。</translation>
    </message>
    <message>
        <source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>所需文件已被其他应用程序锁定。请关闭所有其他应用程序，暂时停用杀毒软件，然后重试。</translation>
    </message>
    <message>
        <source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>文件夹已被其他应用程序锁定，无法访问。请关闭所有其他应用程序，暂时停用杀毒软件，然后重试。</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Orvalis Update Agent 注册表发生意外错误。请联系客户支持。</translation>
    </message>
    <message>
        <source>Failed to read from the Orvalis Update Agent registry. Please contact Customer Support.</source>
        <translation>无法读取 Orvalis Update Agent 注册表。请联系客户支持。</translation>
    </message>
    <message>
        <source>Failed to write to the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>无法写入 Orvalis Update Agent 注册表。请联系客户支持。</translation>
    </message>
    <message>
        <source>An unexpected decryption error occurred.  Please contact Customer Support.</source>
        <translation>发生意外的解密错误。请联系客户支持。</translation>
    </message>
    <message>
        <source>An unexpected threading error has occurred.  Please restart your computer and try again.</source>
        <translation>发生意外的线程错误。请重新启动计算机，然后重试。</translation>
    </message>
    <message>
        <source>Failed to create thread.  Please restart your computer and try again.</source>
        <translation>无法创建线程。请重新启动计算机，然后重试。</translation>
    </message>
    <message>
        <source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source>
        <translation>你缺少必要的权限，无法执行此操作。请确认你以管理员身份运行此程序，然后重试。如果你使用 Windows，当弹出窗口询问是否允许更改计算机时，请选择“是”。

如果此错误再次出现，请咨询系统管理员或联系客户支持。</translation>
    </message>
    <message>
        <source>Failed to connect to the internet.  Please check your internet connection and try again.</source>
        <translation>无法连接到互联网。请检查网络连接，然后重试。</translation>
    </message>
    <message>
        <source>Failed to download a required file.  Please check your internet connection and try again.</source>
        <translation>无法下载所需文件。请检查网络连接，然后重试。</translation>
    </message>
    <message>
        <source>This download isn't authorized by the Vexmoor Tracker.  Please contact Customer Support.</source>
        <translation>此下载未获得 Vexmoor Tracker 授权。请联系客户支持。</translation>
    </message>
    <message>
        <source>Failed to download information about the next patch. Check your network connection.</source>
        <translation>无法下载下一个补丁的信息。请检查网络连接。</translation>
    </message>
    <message>
        <source>An unexpected streaming error occurred.  Please contact Customer Support.</source>
        <translation>发生意外的流式传输错误。请联系客户支持。</translation>
    </message>
    <message>
        <source>Failed to start the streaming download. Please check your internet connection and try again.</source>
        <translation>无法开始流式下载。请检查网络连接，然后重试。</translation>
    </message>
    <message>
        <source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source>
        <translation>发生意外的通信错误。请重试或联系客户支持。</translation>
    </message>
    <message>
        <source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source>
        <translation>发生意外的 JSON 通信错误。请联系客户支持。</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent.  Please contact Customer Support.</source>
        <translation>Orvalis Update Agent 发生意外错误。请联系客户支持。</translation>
    </message>
    <message>
        <source>This product or game identifier was not recognized. Please contact Customer Support.</source>
        <translation>无法识别此产品或游戏标识符。请联系客户支持。</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found.  Please try again.</source>
        <translation>未找到 Orvalis Update Agent 注册表所需的信息。请重试。</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not understood.  Please contact Customer Support.</source>
        <translation>无法理解 Orvalis Update Agent 注册表所需的信息。请联系客户支持。</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found or was not understood.  Please contact Customer Support.</source>
        <translation>未找到或无法理解 Orvalis Update Agent 注册表所需的信息。请联系客户支持。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source>
        <translation>下载备份文件时发生意外错误。请联系客户支持。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source>
        <translation>处理资源时发生意外错误。请联系客户支持。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source>
        <translation>添加子资源时发生意外错误。请联系客户支持。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source>
        <translation>为此资源查找任务时发生意外错误。请联系客户支持。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source>
        <translation>创建资源时发生意外错误。请联系客户支持。</translation>
    </message>
    <message>
        <source>An unexpected system error occurred. Please contact customer support.</source>
        <translation>发生意外的系统错误。请联系客户支持。</translation>
    </message>
    <message>
        <source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Vexmoor Agent from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>计算机的辅助登录（运行方式...）服务已停用，导致 Vexmoor Agent 无法正常工作。请关闭所有其他应用程序，暂时停用杀毒软件，然后重试。或者以管理员身份登录后重试。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source>
        <translation>安装时发生意外错误。请重试或联系客户支持。</translation>
    </message>
    <message>
        <source>The folder you selected cannot be used. Please select a different folder.</source>
        <translation>无法使用所选文件夹。请选择其他文件夹。</translation>
    </message>
    <message>
        <source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source>
        <translation>硬盘空间不足。请释放一些空间或选择其他驱动器，然后重试。</translation>
    </message>
    <message>
        <source>Failed to download a required update. Please check your internet connection and try again.</source>
        <translation>无法下载所需更新。请检查网络连接，然后重试。</translation>
    </message>
    <message>
        <source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source>
        <translation>你没有使用此文件夹的权限。请选择其他文件夹，或确认你以管理员身份运行此程序，然后重试。</translation>
    </message>
    <message>
        <source>An unexpected downloading error has occurred.  Please check your internet connection and try again.</source>
        <translation>发生意外的下载错误。请检查网络连接，然后重试。</translation>
    </message>
    <message>
        <source>You must agree to the End User License Agreement to continue.</source>
        <translation>你必须同意最终用户许可协议才能继续。</translation>
    </message>
    <message>
        <source>The installation preferences you selected cannot be used. Please contact Customer Support.</source>
        <translation>无法使用所选安装首选项。请联系客户支持。</translation>
    </message>
    <message>
        <source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>找不到安装此游戏所需的数据。请重试。如果此错误再次出现，请尝试通过 Orvalis 以数字下载方式安装 %1。</translation>
    </message>
    <message>
        <source>The disk doesn't have enough free space to install %1. Please free up space.</source>
        <translation>磁盘可用空间不足，无法安装 %1。请释放空间。</translation>
    </message>
    <message>
        <source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source>
        <translation>你的操作系统不符合 %1 的最低配置要求。安装将被取消。</translation>
    </message>
    <message>
        <source>Please insert the disc labeled %1.</source>
        <translation>请插入标有 %1 的光盘。</translation>
    </message>
    <message>
        <source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source>
        <translation>此位置已存在名为 %1 的文件夹。现有文件夹将被替换，其中的所有文件都将被删除。确定吗？</translation>
    </message>
    <message>
        <source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source>
        <translation>文件路径长度超过最大值 %1。请尝试安装到名称较短的路径。</translation>
    </message>
    <message>
        <source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source>
        <translation>无法下载所需的安装文件（%1）。请检查网络连接，然后重试。</translation>
    </message>
    <message>
        <source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>无法开始安装。请重试。如果此错误再次出现，请尝试通过 Orvalis 以数字下载方式安装 %1。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to uninstall. Please try again or delete %1 files manually.</source>
        <translation>卸载时发生意外错误。请重试或手动删除 %1 的文件。</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be read.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>无法读取位于 %1 的文件夹。请关闭所有其他应用程序，暂时停用杀毒软件，然后重试。或者以管理员身份登录后重试。</translation>
    </message>
    <message>
        <source>An unexpected error has occurred in %1.  Please contact Customer Support.</source>
        <translation>%1 中发生意外错误。请联系客户支持。</translation>
    </message>
    <message>
        <source>An option (%1) could not be passed to the Orvalis Update Agent. Please contact Customer Support.</source>
        <translation>无法将选项（%1）传递给 Orvalis Update Agent。请联系客户支持。</translation>
    </message>
    <message>
        <source>Failed to connect to the server (%1) to check for required updates. Please check your internet connection and try again.</source>
        <translation>无法连接到服务器（%1）以检查所需更新。请检查网络连接，然后重试。</translation>
    </message>
    <message>
        <source>%1 cannot be patched using Orvalis.  Please log in to %1 if you wish to update it.</source>
        <translation>无法使用 Orvalis 为 %1 打补丁。如需更新，请登录 %1。</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be accessed.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>无法访问位于 %1 的文件夹。请关闭所有其他应用程序，暂时停用杀毒软件，然后重试。或者以管理员身份登录后重试。</translation>
    </message>
    <message>
        <source>Orvalis could not process update information received from the server (%1). Please contact Customer Support.</source>
        <translation>Orvalis 无法处理从服务器（%1）收到的更新信息。请联系客户支持。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to change this option: %1. Please contact Customer Support.</source>
        <translation>更改此选项时发生意外错误：%1。请联系客户支持。</translation>
    </message>
    <message>
        <source>Your system does not meet the minimum recommended specs for %1.  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>你的系统不符合 %1 的最低推荐配置。如果继续，游戏体验可能不理想。</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be written to.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>无法写入位于 %1 的文件夹。请关闭所有其他应用程序，暂时停用杀毒软件，然后重试。或者以管理员身份登录后重试。</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source>
        <translation>应用程序（%1）与服务器（%2）无法正常通信。请重试或联系客户支持。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to %1 %2. Please try again or contact Customer Support.</source>
        <translation>尝试%1%2时发生意外错误。请重试或联系客户支持。</translation>
    </message>
    <message>
        <source>You can't %1 while %2.  Please wait, or stop %2, and try again.  If this error reoccurs, please contact Customer Support.</source>
        <translation>%2时无法%1。请等待或停止%2，然后重试。如果此错误再次出现，请联系客户支持。</translation>
    </message>
    <message>
        <source>Your CPU does not meet the minimum recommended specs for %1 (minimum: %2).  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>你的 CPU 不符合 %1 的最低推荐配置（最低：%2）。如果继续，游戏体验可能不理想。</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please contact Customer Support.</source>
        <translation>应用程序（%1）与服务器（%2）无法正常通信。请联系客户支持。</translation>
    </message>
    <message>
        <source>Your system memory does not meet the minimum recommended specs for %1 (minimum: %2). If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>你的系统内存不符合 %1 的最低推荐配置（最低：%2）。如果继续，游戏体验可能不理想。</translation>
    </message>
    <message>
        <source>Your preferred language[s]; %1, %2 are not available for %3.  If you continue, %3 will be installed in %4.</source>
        <translation>你的首选语言 %1、%2 不适用于 %3。如果继续，%3 将以 %4 安装。</translation>
    </message>
</context>
</TS>
