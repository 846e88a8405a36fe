<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>AgentErrors</name>
    <message>
        <source>An unexpected disk error occurred.  Please contact Customer Support.</source>
        <translation>An unexpected disk error occurred.  Please contact Customer Support.</translation>
    </message>
    <message>
        <source>An unexpected file management error has occurred.  Please try again.</source>
        <translation>An unexpected file management error has occurred.  Please try again.</translation>
    </message>
    <message>
        <source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</translation>
    </message>
    <message>
        <source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</translation>
    </message>
    <message>
        <source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source>
        <translation>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</translation>
    </message>
    <message>
        <source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</translation>
    </message>
    <message>
        <source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</translation>
    </message>
    <message>
        <source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>An unexpected error occurred in the Orvalis Update Agent registry.  Please contact Customer Support.</translation>
    </message>
    <message>
        <source>Failed to read from the Orvalis Update Agent registry. Please contact Customer Support.</source>
        <translation>Failed to read from the Orvalis Update Agent registry. Please contact Customer Support.</translation>
    </message>
    <message>
        <source>Failed to write to the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Failed to write to the Orvalis Update Agent registry.  Please contact Customer Support.</translation>
    </message>
    <message>
        <source>An unexpected decryption error occurred.  Please contact Customer Support.</source>
        <translation>An unexpected decryption error occurred.  Please contact Customer Support.</translation>
    </message>
    <message>
        <source>An unexpected threading error has occurred.  Please restart your computer and try again.</source>
        <translation>An unexpected threading error has occurred.  Please restart your computer and try again.</translation>
    </message>
    <message>
        <source>Failed to create thread.  Please restart your computer and try again.</source>
        <translation>Failed to create thread.  Please restart your computer and try again.</translation>
    </message>
    <message>
        <source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source>
        <translation>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</translation>
    </message>
    <message>
        <source>Failed to connect to the internet.  Please check your internet connection and try again.</source>
        <translation>Failed to connect to the internet.  Please check your internet connection and try again.</translation>
    </message>
    <message>
        <source>Failed to download a required file.  Please check your internet connection and try again.</source>
        <translation>Failed to download a required file.  Please check your internet connection and try again.</translation>
    </message>
    <message>
        <source>This download isn't authorized by the Vexmoor Tracker.  Please contact Customer Support.</source>
        <translation>This download isn't authorized by the Vexmoor Tracker.  Please contact Customer Support.</translation>
    </message>
    <message>
        <source>Failed to download information about the next patch. Check your network connection.</source>
        <translation>Failed to download information about the next patch. Check your network connection.</translation>
    </message>
    <message>
        <source>An unexpected streaming error occurred.  Please contact Customer Support.</source>
        <translation>An unexpected streaming error occurred.  Please contact Customer Support.</translation>
    </message>
    <message>
        <source>Failed to start the streaming download. Please check your internet connection and try again.</source>
        <translation>Failed to start the streaming download. Please check your internet connection and try again.</translation>
    </message>
    <message>
        <source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source>
        <translation>An unexpected communication error occurred.  Please try again or contact Customer Support.</translation>
    </message>
    <message>
        <source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source>
        <translation>An unexpected JSON communication error occurred.  Please contact Customer Support.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent.  Please contact Customer Support.</source>
        <translation>An unexpected error occurred in the Orvalis Update Agent.  Please contact Customer Support.</translation>
    </message>
    <message>
        <source>This product or game identifier was not recognized. Please contact Customer Support.</source>
        <translation>This product or game identifier was not recognized. Please contact Customer Support.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found.  Please try again.</source>
        <translation>Information needed for the Orvalis Update Agent registry was not found.  Please try again.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not understood.  Please contact Customer Support.</source>
        <translation>Information needed for the Orvalis Update Agent registry was not understood.  Please contact Customer Support.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found or was not understood.  Please contact Customer Support.</source>
        <translation>Information needed for the Orvalis Update Agent registry was not found or was not understood.  Please contact Customer Support.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source>
        <translation>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source>
        <translation>An unexpected error occurred while handling a resource. Please contact Customer Support.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source>
        <translation>An unexpected error occurred while adding a child resource. Please contact Customer Support.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source>
        <translation>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source>
        <translation>An unexpected error occurred while creating a resource. Please contact Customer Support.</translation>
    </message>
    <message>
        <source>An unexpected system error occurred. Please contact customer support.</source>
        <translation>An unexpected system error occurred. Please contact customer support.</translation>
    </message>
    <message>
        <source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Vexmoor Agent from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Your computer's Secondary Logon (Run As....) service is disabled, preventing Vexmoor Agent from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source>
        <translation>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</translation>
    </message>
    <message>
        <source>The folder you selected cannot be used. Please select a different folder.</source>
        <translation>The folder you selected cannot be used. Please select a different folder.</translation>
    </message>
    <message>
        <source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source>
        <translation>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</translation>
    </message>
    <message>
        <source>Failed to download a required update. Please check your internet connection and try again.</source>
        <translation>Failed to download a required update. Please check your internet connection and try again.</translation>
    </message>
    <message>
        <source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source>
        <translation>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</translation>
    </message>
    <message>
        <source>An unexpected downloading error has occurred.  Please check your internet connection and try again.</source>
        <translation>An unexpected downloading error has occurred.  Please check your internet connection and try again.</translation>
    </message>
    <message>
        <source>You must agree to the End User License Agreement to continue.</source>
        <translation>You must agree to the End User License Agreement to continue.</translation>
    </message>
    <message>
        <source>The installation preferences you selected cannot be used. Please contact Customer Support.</source>
        <translation>The installation preferences you selected cannot be used. Please contact Customer Support.</translation>
    </message>
    <message>
        <source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</translation>
    </message>
    <message>
        <source>The disk doesn't have enough free space to install %1. Please free up space.</source>
        <translation>The disk doesn't have enough free space to install %1. Please free up space.</translation>
    </message>
    <message>
        <source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source>
        <translation>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</translation>
    </message>
    <message>
        <source>Please insert the disc labeled %1.</source>
        <translation>Please insert the disc labeled %1.</translation>
    </message>
    <message>
        <source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source>
        <translation>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</translation>
    </message>
    <message>
        <source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source>
        <translation>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</translation>
    </message>
    <message>
        <source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source>
        <translation>Failed to download a required installation file (%1).  Please check your internet connection and try again.</translation>
    </message>
    <message>
        <source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to uninstall. Please try again or delete %1 files manually.</source>
        <translation>An unexpected error occurred while trying to uninstall. Please try again or delete %1 files manually.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be read.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>The folder located at %1 could not be read.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</translation>
    </message>
    <message>
        <source>An unexpected error has occurred in %1.  Please contact Customer Support.</source>
        <translation>An unexpected error has occurred in %1.  Please contact Customer Support.</translation>
    </message>
    <message>
        <source>An option (%1) could not be passed to the Orvalis Update Agent. Please contact Customer Support.</source>
        <translation>An option (%1) could not be passed to the Orvalis Update Agent. Please contact Customer Support.</translation>
    </message>
    <message>
        <source>Failed to connect to the server (%1) to check for required updates. Please check your internet connection and try again.</source>
        <translation>Failed to connect to the server (%1) to check for required updates. Please check your internet connection and try again.</translation>
    </message>
    <message>
        <source>%1 cannot be patched using Orvalis.  Please log in to %1 if you wish to update it.</source>
        <translation>%1 cannot be patched using Orvalis.  Please log in to %1 if you wish to update it.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be accessed.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>The folder located at %1 could not be accessed.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</translation>
    </message>
    <message>
        <source>Orvalis could not process update information received from the server (%1). Please contact Customer Support.</source>
        <translation>Orvalis could not process update information received from the server (%1). Please contact Customer Support.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to change this option: %1. Please contact Customer Support.</source>
        <translation>An unexpected error occurred while trying to change this option: %1. Please contact Customer Support.</translation>
    </message>
    <message>
        <source>Your system does not meet the minimum recommended specs for %1.  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Your system does not meet the minimum recommended specs for %1.  If you continue, your gameplay experience may be unsatisfactory.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be written to.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>The folder located at %1 could not be written to.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source>
        <translation>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to %1 %2. Please try again or contact Customer Support.</source>
        <translation>An unexpected error occurred while trying to %1 %2. Please try again or contact Customer Support.</translation>
    </message>
    <message>
        <source>You can't %1 while %2.  Please wait, or stop %2, and try again.  If this error reoccurs, please contact Customer Support.</source>
        <translation>You can't %1 while %2.  Please wait, or stop %2, and try again.  If this error reoccurs, please contact Customer Support.</translation>
    </message>
    <message>
        <source>Your CPU does not meet the minimum recommended specs for %1 (minimum: %2).  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Your CPU does not meet the minimum recommended specs for %1 (minimum: %2).  If you continue, your gameplay experience may be unsatisfactory.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please contact Customer Support.</source>
        <translation>The application (%1) and the server (%2) could not communicate properly. Please contact Customer Support.</translation>
    </message>
    <message>
        <source>Your system memory does not meet the minimum recommended specs for %1 (minimum: %2). If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Your system memory does not meet the minimum recommended specs for %1 (minimum: %2). If you continue, your gameplay experience may be unsatisfactory.</translation>
    </message>
    <message>
        <source>Your preferred language[s]; %1, %2 are not available for %3.  If you continue, %3 will be installed in %4.</source>
        <translation>Your preferred language[s]; %1, %2 are not available for %3.  If you continue, %3 will be installed in %4.</translation>
    </message>
</context>
</TS>
