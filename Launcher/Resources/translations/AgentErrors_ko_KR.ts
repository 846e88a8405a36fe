<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>AgentErrors</name>
    <message>
        <source>An unexpected disk error occurred.  Please contact Customer Support.</source>
        <translation>예기치 않은 디스크 오류가 발생했습니다.  고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>An unexpected file management error has occurred.  Please try again.</source>
        <translation>예기치 않은 파일 관리 오류가 발생했습니다.  다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>필요한 파일을 읽지 못했습니다.  다른 모든 프로그램을 닫고 백신 소프트웨어를 잠시 끈 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>필요한 파일에 쓰지 못했습니다.  다른 모든 프로그램을 닫고 백신 소프트웨어를 잠시 끈 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source>
        <translation>중요한 파일의 권한을 변경하지 못했습니다.  관리자로 로그인한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>중요한 파일을 실행하지 못했습니다.  다른 모든 프로그램을 닫고 백신 소프트웨어를 잠시 끈 다음 다시 시도하십시오.  또는 관리자로 로그인한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>필요한 파일이 다른 프로그램에 의해 잠겨 있습니다.  다른 모든 프로그램을 닫고 백신 소프트웨어를 잠시 끈 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>다른 프로그램이 폴더를 잠그고 있어 폴더에 접근할 수 없습니다.  다른 모든 프로그램을 닫고 백신 소프트웨어를 잠시 끈 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Orvalis Update Agent 레지스트리에서 예기치 않은 오류가 발생했습니다.  고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>Failed to read from the Orvalis Update Agent registry. Please contact Customer Support.</source>
        <translation>Orvalis Update Agent 레지스트리를 읽지 못했습니다. 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>Failed to write to the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Orvalis Update Agent 레지스트리에 쓰지 못했습니다.  고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>An unexpected decryption error occurred.  Please contact Customer Support.</source>
        <translation>예기치 않은 복호화 오류가 발생했습니다.  고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>An unexpected threading error has occurred.  Please restart your computer and try again.</source>
        <translation>예기치 않은 스레드 오류가 발생했습니다.  컴퓨터를 다시 시작한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Failed to create thread.  Please restart your computer and try again.</source>
        <translation>스레드를 만들지 못했습니다.  컴퓨터를 다시 시작한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source>
        <translation>필요한 권한이 없어 이 작업을 수행할 수 없습니다. 이 프로그램을 관리자로 실행하고 있는지 확인한 다음 다시 시도하십시오. Windows를 사용 중이라면 컴퓨터 변경을 허용할지 묻는 창이 나타날 때 "예"를 선택하십시오.

이 오류가 반복되면 시스템 관리자에게 문의하거나 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>Failed to connect to the internet.  Please check your internet connection and try again.</source>
        <translation>인터넷에 연결하지 못했습니다.  인터넷 연결을 확인한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Failed to download a required file.  Please check your internet connection and try again.</source>
        <translation>필요한 파일을 다운로드하지 못했습니다.  인터넷 연결을 확인한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>This download isn't authorized by the Vexmoor Tracker.  Please contact Customer Support.</source>
        <translation>Vexmoor Tracker에서 이 다운로드를 승인하지 않았습니다.  고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>Failed to download information about the next patch. Check your network connection.</source>
        <translation>다음 패치 정보를 다운로드하지 못했습니다. 네트워크 연결을 확인하십시오.</translation>
    </message>
    <message>
        <source>An unexpected streaming error occurred.  Please contact Customer Support.</source>
        <translation>예기치 않은 스트리밍 오류가 발생했습니다.  고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>Failed to start the streaming download. Please check your internet connection and try again.</source>
        <translation>스트리밍 다운로드를 시작하지 못했습니다. 인터넷 연결을 확인한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source>
        <translation>예기치 않은 통신 오류가 발생했습니다.  다시 시도하거나 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source>
        <translation>예기치 않은 JSON 통신 오류가 발생했습니다.  고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent.  Please contact Customer Support.</source>
        <translation>Orvalis Update Agent에서 예기치 않은 오류가 발생했습니다.  고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>This product or game identifier was not recognized. Please contact Customer Support.</source>
        <translation>이 제품 또는 게임 식별자를 인식하지 못했습니다. 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found.  Please try again.</source>
        <translation>Orvalis Update Agent 레지스트리에 필요한 정보를 찾지 못했습니다.  다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not understood.  Please contact Customer Support.</source>
        <translation>Orvalis Update Agent 레지스트리에 필요한 정보를 해석하지 못했습니다.  고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found or was not understood.  Please contact Customer Support.</source>
        <translation>Orvalis Update Agent 레지스트리에 필요한 정보를 찾지 못했거나 해석하지 못했습니다.  고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source>
        <translation>백업 파일을 다운로드하는 중 예기치 않은 오류가 발생했습니다.  고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source>
        <translation>리소스를 처리하는 중 예기치 않은 오류가 발생했습니다. 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source>
        <translation>하위 리소스를 추가하는 중 예기치 않은 오류가 발생했습니다. 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source>
        <translation>이 리소스의 작업을 찾는 중 예기치 않은 오류가 발생했습니다. 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source>
        <translation>리소스를 만드는 중 예기치 않은 오류가 발생했습니다. 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>An unexpected system error occurred. Please contact customer support.</source>
        <translation>예기치 않은 시스템 오류가 발생했습니다. 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Vexmoor Agent from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>컴퓨터의 보조 로그온(다른 사용자로 실행...) 서비스가 꺼져 있어 Vexmoor Agent가 제대로 작동하지 않습니다. 다른 모든 프로그램을 닫고 백신 소프트웨어를 잠시 끈 다음 다시 시도하십시오.  또는 관리자로 로그인한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source>
        <translation>설치하는 중 예기치 않은 오류가 발생했습니다. 다시 시도하거나 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>The folder you selected cannot be used. Please select a different folder.</source>
        <translation>선택한 폴더를 사용할 수 없습니다. 다른 폴더를 선택하십시오.</translation>
    </message>
    <message>
        <source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source>
        <translation>하드 드라이브 공간이 부족합니다. 공간을 확보하거나 다른 드라이브를 선택한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Failed to download a required update. Please check your internet connection and try again.</source>
        <translation>필요한 업데이트를 다운로드하지 못했습니다. 인터넷 연결을 확인한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source>
        <translation>이 폴더를 사용할 권한이 없습니다.  다른 폴더를 선택하거나 이 프로그램을 관리자로 실행하고 있는지 확인한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>An unexpected downloading error has occurred.  Please check your internet connection and try again.</source>
        <translation>예기치 않은 다운로드 오류가 발생했습니다.  인터넷 연결을 확인한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>You must agree to the End User License Agreement to continue.</source>
        <translation>계속하려면 최종 사용자 사용권 계약에 동의해야 합니다.</translation>
    </message>
    <message>
        <source>The installation preferences you selected cannot be used. Please contact Customer Support.</source>
        <translation>선택한 설치 설정을 사용할 수 없습니다. 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>이 게임을 설치하는 데 필요한 데이터를 찾지 못했습니다.  다시 시도하십시오. 이 오류가 반복되면 %1을(를) Orvalis에서 디지털 다운로드로 설치해 보십시오.</translation>
    </message>
    <message>
        <source>The disk doesn't have enough free space to install %1. Please free up space.</source>
        <translation>디스크에 %1을(를) 설치할 여유 공간이 부족합니다. 공간을 확보하십시오.</translation>
    </message>
    <message>
        <source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source>
        <translation>운영 체제가 %1의 최소 사양을 충족하지 않습니다. 설치가 취소됩니다.</translation>
    </message>
    <message>
        <source>Please insert the disc labeled %1.</source>
        <translation>%1(이)라고 표시된 디스크를 넣으십시오.</translation>
    </message>
    <message>
        <source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source>
        <translation>이 위치에 %1(이)라는 폴더가 이미 있습니다.  기존 폴더가 교체되며 그 안의 모든 파일이 삭제됩니다.  계속하시겠습니까?</translation>
    </message>
    <message>
        <source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source>
        <translation>파일 경로의 길이가 최대 크기 %1을(를) 초과합니다. 더 짧은 이름의 경로에 설치해 보십시오.</translation>
    </message>
    <message>
        <source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source>
        <translation>필요한 설치 파일(%1)을 다운로드하지 못했습니다.  인터넷 연결을 확인한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>설치를 시작하지 못했습니다.  다시 시도하십시오. 이 오류가 반복되면 %1을(를) Orvalis에서 디지털 다운로드로 설치해 보십시오.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to uninstall. Please try again or delete %1 files manually.</source>
        <translation>제거하는 중 예기치 않은 오류가 발생했습니다. 다시 시도하거나 %1 파일을 직접 삭제하십시오.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be read.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>%1 위치의 폴더를 읽지 못했습니다.  다른 모든 프로그램을 닫고 백신 소프트웨어를 잠시 끈 다음 다시 시도하십시오.  또는 관리자로 로그인한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>An unexpected error has occurred in %1.  Please contact Customer Support.</source>
        <translation>%1에서 예기치 않은 오류가 발생했습니다.  고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>An option (%1) could not be passed to the Orvalis Update Agent. Please contact Customer Support.</source>
        <translation>옵션(%1)을 Orvalis Update Agent에 전달하지 못했습니다. 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>Failed to connect to the server (%1) to check for required updates. Please check your internet connection and try again.</source>
        <translation>필요한 업데이트를 확인하기 위해 서버(%1)에 연결하지 못했습니다. 인터넷 연결을 확인한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>%1 cannot be patched using Orvalis.  Please log in to %1 if you wish to update it.</source>
        <translation>%1은(는) Orvalis로 패치할 수 없습니다.  업데이트하려면 %1에 로그인하십시오.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be accessed.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>%1 위치의 폴더에 접근하지 못했습니다.  다른 모든 프로그램을 닫고 백신 소프트웨어를 잠시 끈 다음 다시 시도하십시오.  또는 관리자로 로그인한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Orvalis could not process update information received from the server (%1). Please contact Customer Support.</source>
        <translation>Orvalis에서 서버(%1)로부터 받은 업데이트 정보를 처리하지 못했습니다. 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to change this option: %1. Please contact Customer Support.</source>
        <translation>이 옵션을 변경하는 중 예기치 않은 오류가 발생했습니다: %1. 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>Your system does not meet the minimum recommended specs for %1.  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>시스템이 %1의 최소 권장 사양을 충족하지 않습니다.  계속하면 게임 환경이 만족스럽지 않을 수 있습니다.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be written to.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>%1 위치의 폴더에 쓰지 못했습니다.  다른 모든 프로그램을 닫고 백신 소프트웨어를 잠시 끈 다음 다시 시도하십시오.  또는 관리자로 로그인한 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source>
        <translation>응용 프로그램(%1)과 서버(%2)가 제대로 통신하지 못했습니다. 다시 시도하거나 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to %1 %2. Please try again or contact Customer Support.</source>
        <translation>%1 %2 작업을 시도하는 중 예기치 않은 오류가 발생했습니다. 다시 시도하거나 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>You can't %1 while %2.  Please wait, or stop %2, and try again.  If this error reoccurs, please contact Customer Support.</source>
        <translation>%2 중에는 %1 작업을 할 수 없습니다.  기다리거나 %2을(를) 중지한 다음 다시 시도하십시오.  이 오류가 반복되면 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>Your CPU does not meet the minimum recommended specs for %1 (minimum: %2).  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>CPU가 %1의 최소 권장 사양(최소: %2)을 충족하지 않습니다.  계속하면 게임 환경이 만족스럽지 않을 수 있습니다.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please contact Customer Support.</source>
        <translation>응용 프로그램(%1)과 서버(%2)가 제대로 통신하지 못했습니다. 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>Your system memory does not meet the minimum recommended specs for %1 (minimum: %2). If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>시스템 메모리가 %1의 최소 권장 사양(최소: %2)을 충족하지 않습니다. 계속하면 게임 환경이 만족스럽지 않을 수 있습니다.</translation>
    </message>
    <message>
        <source>Your preferred language[s]; %1, %2 are not available for %3.  If you continue, %3 will be installed in %4.</source>
        <translation>선호 언어 %1, %2은(는) %3에서 사용할 수 없습니다.  계속하면 %3이(가) %4(으)로 설치됩니다.</translation>
    </message>
</context>
</TS>
