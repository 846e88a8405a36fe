<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>AgentErrors</name>
    <message>
        <source>An unexpected disk error occurred.  Please contact Customer Support.</source>
        <translation>發生意外的磁碟錯誤。請聯絡客服。</translation>
    </message>
    <message>
        <source>An unexpected file management error has occurred.  Please try again.</source>
        <translation>發生意外的檔案管理錯誤。請再試一次。</translation>
    </message>
    <message>
        <source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>無法讀取必要的檔案。請關閉所有其他應用程式，暫時停用防毒軟體，然後再試一次。</translation>
    </message>
    <message>
        <source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>無法寫入必要的檔案。請關閉所有其他應用程式，暫時停用防毒軟體，然後再試一次。</translation>
    </message>
    <message>
        <source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source>
        <translation>無法變更重要檔案的權限。請以管理員身分登入，然後再試一次。</translation>
    </message>
    <message>
        <source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>無法啟動重要檔案。請關閉所有其他應用程式，暫時停用防毒軟體，然後再試一次。或者以管理員身分登入後再試一次。</translation>
    </message>
    <message>
        <source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>必要的檔案已被其他應用程式鎖定。請關閉所有其他應用程式，暫時停用防毒軟體，然後再試一次。</translation>
    </message>
    <message>
        <source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>資料夾已被其他應用程式鎖定，無法存取。請關閉所有其他應用程式，暫時停用防毒軟體，然後再試一次。</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Orvalis Update Agent 登錄檔發生意外錯誤。請聯絡客服。</translation>
    </message>
    <message>
        <source>Failed to read from the Orvalis Update Agent registry. Please contact Customer Support.</source>
        <translation>無法讀取 Orvalis Update Agent 登錄檔。請聯絡客服。</translation>
    </message>
    <message>
        <source>Failed to write to the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>無法寫入 Orvalis Update Agent 登錄檔。請聯絡客服。</translation>
    </message>
    <message>
        <source>An unexpected decryption error occurred.  Please contact Customer Support.</source>
        <translation>發生意外的解密錯誤。請聯絡客服。</translation>
    </message>
    <message>
        <source>An unexpected threading error has occurred.  Please restart your computer and try again.</source>
        <translation>發生意外的執行緒錯誤。請重新啟動電腦，然後再試一次。</translation>
    </message>
    <message>
        <source>Failed to create thread.  Please restart your computer and try again.</source>
        <translation>無法建立執行緒。請重新啟動電腦，然後再試一次。</translation>
    </message>
    <message>
        <source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source>
        <translation>你缺少必要的權限，無法執行此動作。請確認你以管理員身分執行此程式，然後再試一次。如果你使用 Windows，當視窗詢問是否允許變更電腦時，請選擇「是」。

如果此錯誤再次發生，請洽詢系統管理員或聯絡客服。</translation>
    </message>
    <message>
        <source>Failed to connect to the internet.  Please check your internet connection and try again.</source>
        <translation>無法連線到網際網路。請檢查網路連線，然後再試一次。</translation>
    </message>
    <message>
        <source>Failed to download a required file.  Please check your internet connection and try again.</source>
        <translation>無法下載必要的檔案。請檢查網路連線，然後再試一次。</translation>
    </message>
    <message>
        <source>This download isn't authorized by the Vexmoor Tracker.  Please contact Customer Support.</source>
        <translation>此下載未獲 Vexmoor Tracker 授權。請聯絡客服。</translation>
    </message>
    <message>
        <source>Failed to download information about the next patch. Check your network connection.</source>
        <translation>無法下載下一個修補程式的資訊。請檢查網路連線。</translation>
    </message>
    <message>
        <source>An unexpected streaming error occurred.  Please contact Customer Support.</source>
        <translation>發生意外的串流錯誤。請聯絡客服。</translation>
    </message>
    <message>
        <source>Failed to start the streaming download. Please check your internet connection and try again.</source>
        <translation>無法開始串流下載。請檢查網路連線，然後再試一次。</translation>
    </message>
    <message>
        <source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source>
        <translation>發生意外的通訊錯誤。請再試一次或聯絡客服。</translation>
    </message>
    <message>
        <source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source>
        <translation>發生意外的 JSON 通訊錯誤。請聯絡客服。</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent.  Please contact Customer Support.</source>
        <translation>Orvalis Update Agent 發生意外錯誤。請聯絡客服。</translation>
    </message>
    <message>
        <source>This product or game identifier was not recognized. Please contact Customer Support.</source>
        <translation>無法辨識此產品或遊戲識別碼。請聯絡客服。</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found.  Please try again.</source>
        <translation>找不到 Orvalis Update Agent 登錄檔所需的資訊。請再試一次。</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not understood.  Please contact Customer Support.</source>
        <translation>無法理解 Orvalis Update Agent 登錄檔所需的資訊。請聯絡客服。</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found or was not understood.  Please contact Customer Support.</source>
        <translation>找不到或無法理解 Orvalis Update Agent 登錄檔所需的資訊。請聯絡客服。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source>
        <translation>下載備份檔案時發生意外錯誤。請聯絡客服。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source>
        <translation>處理資源時發生意外錯誤。請聯絡客服。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source>
        <translation>新增子資源時發生意外錯誤。請聯絡客服。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source>
        <translation>為此資源尋找工作時發生意外錯誤。請聯絡客服。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source>
        <translation>建立資源時發生意外錯誤。請聯絡客服。</translation>
    </message>
    <message>
        <source>An unexpected system error occurred. Please contact customer support.</source>
        <translation>發生意外的系統錯誤。請聯絡客服。</translation>
    </message>
    <message>
        <source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Vexmoor Agent from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>電腦的次要登入（執行身分...）服務已停用，導致 Vexmoor Agent 無法正常運作。請關閉所有其他應用程式，暫時停用防毒軟體，然後再試一次。或者以管理員身分登入後再試一次。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source>
        <translation>安裝時發生意外錯誤。請再試一次或聯絡客服。</translation>
    </message>
    <message>
        <source>The folder you selected cannot be used. Please select a different folder.</source>
        <translation>無法使用所選的資料夾。請選擇其他資料夾。</translation>
    </message>
    <message>
        <source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source>
        <translation>硬碟空間不足。請釋放一些空間或選擇其他磁碟機，然後再試一次。</translation>
    </message>
    <message>
        <source>Failed to download a required update. Please check your internet connection and try again.</source>
        <translation>無法下載必要的更新。請檢查網路連線，然後再試一次。</translation>
    </message>
    <message>
        <source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source>
        <translation>你沒有使用此資料夾的權限。請選擇其他資料夾，或確認你以管理員身分執行此程式，然後再試一次。</translation>
    </message>
    <message>
        <source>An unexpected downloading error has occurred.  Please check your internet connection and try again.</source>
        <translation>發生意外的下載錯誤。請檢查網路連線，然後再試一次。</translation>
    </message>
    <message>
        <source>You must agree to the End User License Agreement to continue.</source>
        <translation>你必須同意終端使用者授權合約才能繼續。</translation>
    </message>
    <message>
        <source>The installation preferences you selected cannot be used. Please contact Customer Support.</source>
        <translation>無法使用所選的安裝偏好設定。請聯絡客服。</translation>
    </message>
    <message>
        <source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>找不到安裝此遊戲所需的資料。請再試一次。如果此錯誤再次發生，請嘗試透過 Orvalis 以數位下載方式安裝 %1。</translation>
    </message>
    <message>
        <source>The disk doesn't have enough free space to install %1. Please free up space.</source>
        <translation>磁碟可用空間不足，無法安裝 %1。請釋放空間。</translation>
    </message>
    <message>
        <source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source>
        <translation>你的作業系統不符合 %1 的最低規格。安裝將被取消。</translation>
    </message>
    <message>
        <source>Please insert the disc labeled %1.</source>
        <translation>請插入標示為 %1 的光碟。</translation>
    </message>
    <message>
        <source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source>
        <translation>此位置已有名為 %1 的資料夾。現有資料夾將被取代，其中所有檔案都會被刪除。確定嗎？</translation>
    </message>
    <message>
        <source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source>
        <translation>檔案路徑長度超過最大值 %1。請嘗試安裝到名稱較短的路徑。</translation>
    </message>
    <message>
        <source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source>
        <translation>無法下載必要的安裝檔案（%1）。請檢查網路連線，然後再試一次。</translation>
    </message>
    <message>
        <source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>無法開始安裝。請再試一次。如果此錯誤再次發生，請嘗試透過 Orvalis 以數位下載方式安裝 %1。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to uninstall. Please try again or delete %1 files manually.</source>
        <translation>解除安裝時發生意外錯誤。請再試一次或手動刪除 %1 的檔案。</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be read.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>無法讀取位於 %1 的資料夾。請關閉所有其他應用程式，暫時停用防毒軟體，然後再試一次。或者以管理員身分登入後再試一次。</translation>
    </message>
    <message>
        <source>An unexpected error has occurred in %1.  Please contact Customer Support.</source>
        <translation>%1 發生意外錯誤。請聯絡客服。</translation>
    </message>
    <message>
        <source>An option (%1) could not be passed to the Orvalis Update Agent. Please contact Customer Support.</source>
        <translation>無法將選項（%1）傳遞給 Orvalis Update Agent。請聯絡客服。</translation>
    </message>
    <message>
        <source>Failed to connect to the server (%1) to check for required updates. Please check your internet connection and try again.</source>
        <translation>無法連線到伺服器（%1）以檢查必要的更新。請檢查網路連線，然後再試一次。</translation>
    </message>
    <message>
        <source>%1 cannot be patched using Orvalis.  Please log in to %1 if you wish to update it.</source>
        <translation>無法使用 Orvalis 更新 %1。如需更新，請登入 %1。</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be accessed.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>無法存取位於 %1 的資料夾。請關閉所有其他應用程式，暫時停用防毒軟體，然後再試一次。或者以管理員身分登入後再試一次。</translation>
    </message>
    <message>
        <source>Orvalis could not process update information received from the server (%1). Please contact Customer Support.</source>
        <translation>Orvalis 無法處理從伺服器（%1）收到的更新資訊。請聯絡客服。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to change this option: %1. Please contact Customer Support.</source>
        <translation>變更此選項時發生意外錯誤：%1。請聯絡客服。</translation>
    </message>
    <message>
        <source>Your system does not meet the minimum recommended specs for %1.  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>你的系統不符合 %1 的最低建議規格。如果繼續，遊戲體驗可能不理想。</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be written to.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>無法寫入位於 %1 的資料夾。請關閉所有其他應用程式，暫時停用防毒軟體，然後再試一次。或者以管理員身分登入後再試一次。</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source>
        <translation>應用程式（%1）與伺服器（%2）無法正常通訊。請再試一次或聯絡客服。</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to %1 %2. Please try again or contact Customer Support.</source>
        <translation>嘗試%1%2時發生意外錯誤。請再試一次或聯絡客服。</translation>
    </message>
    <message>
        <source>You can't %1 while %2.  Please wait, or stop %2, and try again.  If this error reoccurs, please contact Customer Support.</source>
        <translation>%2時無法%1。請等待或停止%2，然後再試一次。如果此錯誤再次發生，請聯絡客服。</translation>
    </message>
    <message>
        <source>Your CPU does not meet the minimum recommended specs for %1 (minimum: %2).  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>你的 CPU 不符合 %1 的最低建議規格（最低：%2）。如果繼續，遊戲體驗可能不理想。</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please contact Customer Support.</source>
        <translation>應用程式（%1）與伺服器（%2）無法正常通訊。請聯絡客服。</translation>
    </message>
    <message>
        <source>Your system memory does not meet the minimum recommended specs for %1 (minimum: %2). If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>你的系統記憶體不符合 %1 的最低建議規格（最低：%2）。如果繼續，遊戲體驗可能不理想。</translation>
    </message>
    <message>
        <source>Your preferred language[s]; %1, %2 are not available for %3.  If you continue, %3 will be installed in %4.</source>
        <translation>你的偏好語言 %1、%2 不適用於 %3。如果繼續，%3 將以 %4 安裝。</translation>
    </message>
</context>
</TS>
