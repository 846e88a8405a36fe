<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>AgentErrors</name>
    <message>
        <source>An unexpected disk error occurred.  Please contact Customer Support.</source>
        <translation>Произошла непредвиденная ошибка диска.  Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>An unexpected file management error has occurred.  Please try again.</source>
        <translation>Произошла непредвиденная ошибка при работе с файлами.  Повторите попытку.</translation>
    </message>
    <message>
        <source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Не удалось прочитать необходимый файл.  Закройте все другие приложения, временно отключите антивирус и повторите попытку.</translation>
    </message>
    <message>
        <source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Не удалось записать необходимый файл.  Закройте все другие приложения, временно отключите антивирус и повторите попытку.</translation>
    </message>
    <message>
        <source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source>
        <translation>Не удалось изменить права доступа к важному файлу.  Войдите в систему как администратор и повторите попытку.</translation>
    </message>
    <message>
        <source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Не удалось запустить важный файл.  Закройте все другие приложения, временно отключите антивирус и повторите попытку.  Или войдите в систему как администратор и повторите попытку.</translation>
    </message>
    <message>
        <source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Необходимый файл заблокирован другим приложением.  Закройте все другие приложения, временно отключите антивирус и повторите попытку.</translation>
    </message>
    <message>
        <source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Не удалось открыть папку: она заблокирована другим приложением.  Закройте все другие приложения, временно отключите антивирус и повторите попытку.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>В реестре Orvalis Update Agent произошла непредвиденная ошибка.  Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>Failed to read from the Orvalis Update Agent registry. Please contact Customer Support.</source>
        <translation>Не удалось прочитать реестр Orvalis Update Agent. Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>Failed to write to the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Не удалось записать в реестр Orvalis Update Agent.  Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>An unexpected decryption error occurred.  Please contact Customer Support.</source>
        <translation>Произошла непредвиденная ошибка расшифровки.  Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>An unexpected threading error has occurred.  Please restart your computer and try again.</source>
        <translation>Произошла непредвиденная ошибка потока.  Перезагрузите компьютер и повторите попытку.</translation>
    </message>
    <message>
        <source>Failed to create thread.  Please restart your computer and try again.</source>
        <translation>Не удалось создать поток.  Перезагрузите компьютер и повторите попытку.</translation>
    </message>
    <message>
        <source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source>
        <translation>У вас нет прав на это действие: не хватает необходимых привилегий. Убедитесь, что программа запущена от имени администратора, и повторите попытку. Если вы используете Windows, выберите «да», если появится окно с вопросом о разрешении изменений на компьютере.

Если ошибка повторится, обратитесь к системному администратору или в службу поддержки.</translation>
    </message>
    <message>
        <source>Failed to connect to the internet.  Please check your internet connection and try again.</source>
        <translation>Не удалось подключиться к Интернету.  Проверьте подключение к Интернету и повторите попытку.</translation>
    </message>
    <message>
        <source>Failed to download a required file.  Please check your internet connection and try again.</source>
        <translation>Не удалось загрузить необходимый файл.  Проверьте подключение к Интернету и повторите попытку.</translation>
    </message>
    <message>
        <source>This download isn't authorized by the Vexmoor Tracker.  Please contact Customer Support.</source>
        <translation>Эта загрузка не разрешена Vexmoor Tracker.  Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>Failed to download information about the next patch. Check your network connection.</source>
        <translation>Не удалось загрузить сведения о следующем обновлении. Проверьте сетевое подключение.</translation>
    </message>
    <message>
        <source>An unexpected streaming error occurred.  Please contact Customer Support.</source>
        <translation>Произошла непредвиденная ошибка потоковой передачи.  Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>Failed to start the streaming download. Please check your internet connection and try again.</source>
        <translation>Не удалось начать потоковую загрузку. Проверьте подключение к Интернету и повторите попытку.</translation>
    </message>
    <message>
        <source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source>
        <translation>Произошла непредвиденная ошибка связи.  Повторите попытку или обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source>
        <translation>Произошла непредвиденная ошибка связи JSON.  Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent.  Please contact Customer Support.</source>
        <translation>В Orvalis Update Agent произошла непредвиденная ошибка.  Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>This product or game identifier was not recognized. Please contact Customer Support.</source>
        <translation>Идентификатор продукта или игры не распознан. Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found.  Please try again.</source>
        <translation>Сведения, необходимые для реестра Orvalis Update Agent, не найдены.  Повторите попытку.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not understood.  Please contact Customer Support.</source>
        <translation>Сведения, необходимые для реестра Orvalis Update Agent, не распознаны.  Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found or was not understood.  Please contact Customer Support.</source>
        <translation>Сведения, необходимые для реестра Orvalis Update Agent, не найдены или не распознаны.  Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source>
        <translation>При загрузке резервного файла произошла непредвиденная ошибка.  Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source>
        <translation>При обработке ресурса произошла непредвиденная ошибка. Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source>
        <translation>При добавлении дочернего ресурса произошла непредвиденная ошибка. Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source>
        <translation>При поиске задачи для этого ресурса произошла непредвиденная ошибка. Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source>
        <translation>При создании ресурса произошла непредвиденная ошибка. Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>An unexpected system error occurred. Please contact customer support.</source>
        <translation>Произошла непредвиденная системная ошибка. Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Vexmoor Agent from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Служба вторичного входа в систему (Запуск от имени...) на компьютере отключена, поэтому Vexmoor Agent не может работать как положено. Закройте все другие приложения, временно отключите антивирус и повторите попытку.  Или войдите в систему как администратор и повторите попытку.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source>
        <translation>При установке произошла непредвиденная ошибка. Повторите попытку или обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>The folder you selected cannot be used. Please select a different folder.</source>
        <translation>Выбранную папку нельзя использовать. Выберите другую папку.</translation>
    </message>
    <message>
        <source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source>
        <translation>На жестком диске недостаточно места. Освободите место или выберите другой диск и повторите попытку.</translation>
    </message>
    <message>
        <source>Failed to download a required update. Please check your internet connection and try again.</source>
        <translation>Не удалось загрузить необходимое обновление. Проверьте подключение к Интернету и повторите попытку.</translation>
    </message>
    <message>
        <source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source>
        <translation>У вас нет прав на использование этой папки.  Выберите другую папку или убедитесь, что программа запущена от имени администратора, и повторите попытку.</translation>
    </message>
    <message>
        <source>An unexpected downloading error has occurred.  Please check your internet connection and try again.</source>
        <translation>Произошла непредвиденная ошибка загрузки.  Проверьте подключение к Интернету и повторите попытку.</translation>
    </message>
    <message>
        <source>You must agree to the End User License Agreement to continue.</source>
        <translation>Чтобы продолжить, необходимо принять лицензионное соглашение с конечным пользователем.</translation>
    </message>
    <message>
        <source>The installation preferences you selected cannot be used. Please contact Customer Support.</source>
        <translation>Выбранные параметры установки нельзя использовать. Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Данные, необходимые для установки этой игры, не найдены.  Повторите попытку. Если ошибка повторится, попробуйте установить %1 как цифровую загрузку через Orvalis.</translation>
    </message>
    <message>
        <source>The disk doesn't have enough free space to install %1. Please free up space.</source>
        <translation>На диске недостаточно свободного места для установки %1. Освободите место.</translation>
    </message>
    <message>
        <source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source>
        <translation>Ваша операционная система не соответствует минимальным требованиям %1. Установка будет отменена.</translation>
    </message>
    <message>
        <source>Please insert the disc labeled %1.</source>
        <translation>Вставьте диск с надписью %1.</translation>
    </message>
    <message>
        <source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source>
        <translation>В этом месте уже есть папка с именем %1.  Существующая папка будет заменена, а все файлы в ней будут удалены.  Продолжить?</translation>
    </message>
    <message>
        <source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source>
        <translation>Длина пути к файлу превышает максимальный размер %1. Попробуйте установить игру в папку с более коротким именем.</translation>
    </message>
    <message>
        <source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source>
        <translation>Не удалось загрузить необходимый файл установки (%1).  Проверьте подключение к Интернету и повторите попытку.</translation>
    </message>
    <message>
        <source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Не удалось начать установку.  Повторите попытку. Если ошибка повторится, попробуйте установить %1 как цифровую загрузку через Orvalis.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to uninstall. Please try again or delete %1 files manually.</source>
        <translation>При удалении произошла непредвиденная ошибка. Повторите попытку или удалите файлы %1 вручную.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be read.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Не удалось прочитать папку %1.  Закройте все другие приложения, временно отключите антивирус и повторите попытку.  Или войдите в систему как администратор и повторите попытку.</translation>
    </message>
    <message>
        <source>An unexpected error has occurred in %1.  Please contact Customer Support.</source>
        <translation>В %1 произошла непредвиденная ошибка.  Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>An option (%1) could not be passed to the Orvalis Update Agent. Please contact Customer Support.</source>
        <translation>Не удалось передать параметр (%1) в Orvalis Update Agent. Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>Failed to connect to the server (%1) to check for required updates. Please check your internet connection and try again.</source>
        <translation>Не удалось подключиться к серверу (%1) для проверки необходимых обновлений. Проверьте подключение к Интернету и повторите попытку.</translation>
    </message>
    <message>
        <source>%1 cannot be patched using Orvalis.  Please log in to %1 if you wish to update it.</source>
        <translation>%1 нельзя обновить с помощью Orvalis.  Войдите в %1, если хотите обновить программу.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be accessed.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Не удалось открыть папку %1.  Закройте все другие приложения, временно отключите антивирус и повторите попытку.  Или войдите в систему как администратор и повторите попытку.</translation>
    </message>
    <message>
        <source>Orvalis could not process update information received from the server (%1). Please contact Customer Support.</source>
        <translation>Orvalis не удалось обработать сведения об обновлении, полученные с сервера (%1). Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to change this option: %1. Please contact Customer Support.</source>
        <translation>При изменении этого параметра произошла непредвиденная ошибка: %1. Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>Your system does not meet the minimum recommended specs for %1.  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Ваша система не соответствует минимальным рекомендуемым требованиям %1.  Если продолжить, игра может работать неудовлетворительно.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be written to.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Не удалось записать в папку %1.  Закройте все другие приложения, временно отключите антивирус и повторите попытку.  Или войдите в систему как администратор и повторите попытку.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source>
        <translation>Приложению (%1) и серверу (%2) не удалось правильно обменяться данными. Повторите попытку или обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to %1 %2. Please try again or contact Customer Support.</source>
        <translation>При попытке %1 %2 произошла непредвиденная ошибка. Повторите попытку или обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>You can't %1 while %2.  Please wait, or stop %2, and try again.  If this error reoccurs, please contact Customer Support.</source>
        <translation>Нельзя %1, пока %2.  Подождите или остановите %2 и повторите попытку.  Если ошибка повторится, обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>Your CPU does not meet the minimum recommended specs for %1 (minimum: %2).  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Ваш процессор не соответствует минимальным рекомендуемым требованиям %1 (минимум: %2).  Если продолжить, игра может работать неудовлетворительно.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please contact Customer Support.</source>
        <translation>Приложению (%1) и серверу (%2) не удалось правильно обменяться данными. Обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>Your system memory does not meet the minimum recommended specs for %1 (minimum: %2). If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Оперативная память системы не соответствует минимальным рекомендуемым требованиям %1 (минимум: %2). Если продолжить, игра может работать неудовлетворительно.</translation>
    </message>
    <message>
        <source>Your preferred language[s]; %1, %2 are not available for %3.  If you continue, %3 will be installed in %4.</source>
        <translation>Предпочитаемые языки %1, %2 недоступны для %3.  Если продолжить, %3 будет установлена на языке: %4.</translation>
    </message>
</context>
</TS>
