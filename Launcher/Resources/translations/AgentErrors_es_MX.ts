<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_MX">
<context>
    <name>AgentErrors</name>
    <message>
        <source>An unexpected disk error occurred.  Please contact Customer Support.</source>
        <translation>Se ha producido un error de disco inesperado.  Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>An unexpected file management error has occurred.  Please try again.</source>
        <translation>Se ha producido un error inesperado en la gestión de archivos.  Vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>No se ha podido leer un archivo necesario.  Cierra todas las demás aplicaciones, desactiva temporalmente el antivirus y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>No se ha podido escribir en un archivo necesario.  Cierra todas las demás aplicaciones, desactiva temporalmente el antivirus y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source>
        <translation>No se han podido cambiar los permisos de un archivo esencial.  Inicia sesión como administrador y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>No se ha podido ejecutar un archivo esencial.  Cierra todas las demás aplicaciones, desactiva temporalmente el antivirus y vuelve a intentarlo.  También puedes iniciar sesión como administrador y volver a intentarlo.</translation>
    </message>
    <message>
        <source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Otra aplicación ha bloqueado un archivo necesario.  Cierra todas las demás aplicaciones, desactiva temporalmente el antivirus y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>No se ha podido acceder a una carpeta porque otra aplicación la ha bloqueado.  Cierra todas las demás aplicaciones, desactiva temporalmente el antivirus y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Se ha producido un error inesperado en el registro de Orvalis Update Agent.  Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>Failed to read from the Orvalis Update Agent registry. Please contact Customer Support.</source>
        <translation>No se ha podido leer el registro de Orvalis Update Agent. Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>Failed to write to the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>No se ha podido escribir en el registro de Orvalis Update Agent.  Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>An unexpected decryption error occurred.  Please contact Customer Support.</source>
        <translation>Se ha producido un error de descifrado inesperado.  Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>An unexpected threading error has occurred.  Please restart your computer and try again.</source>
        <translation>Se ha producido un error de subprocesos inesperado.  Reinicia la computadora y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Failed to create thread.  Please restart your computer and try again.</source>
        <translation>No se ha podido crear un subproceso.  Reinicia la computadora y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source>
        <translation>No tienes permiso para realizar esta acción porque no dispones de los privilegios necesarios. Asegúrate de ejecutar este programa como administrador y vuelve a intentarlo. Si usas Windows, selecciona "sí" si aparece una ventana que te pide permitir cambios en el equipo.

Si el error se repite, habla con el administrador del sistema o ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>Failed to connect to the internet.  Please check your internet connection and try again.</source>
        <translation>No se ha podido conectar a Internet.  Comprueba la conexión a Internet y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Failed to download a required file.  Please check your internet connection and try again.</source>
        <translation>No se ha podido descargar un archivo necesario.  Comprueba la conexión a Internet y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>This download isn't authorized by the Vexmoor Tracker.  Please contact Customer Support.</source>
        <translation>Vexmoor Tracker no ha autorizado esta descarga.  Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>Failed to download information about the next patch. Check your network connection.</source>
        <translation>No se ha podido descargar la información del próximo parche. Comprueba la conexión de red.</translation>
    </message>
    <message>
        <source>An unexpected streaming error occurred.  Please contact Customer Support.</source>
        <translation>Se ha producido un error de streaming inesperado.  Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>Failed to start the streaming download. Please check your internet connection and try again.</source>
        <translation>No se ha podido iniciar la descarga en streaming. Comprueba la conexión a Internet y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source>
        <translation>Se ha producido un error de comunicación inesperado.  Vuelve a intentarlo o ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source>
        <translation>Se ha producido un error de comunicación JSON inesperado.  Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent.  Please contact Customer Support.</source>
        <translation>Se ha producido un error inesperado en Orvalis Update Agent.  Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>This product or game identifier was not recognized. Please contact Customer Support.</source>
        <translation>No se ha reconocido este identificador de producto o de juego. Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found.  Please try again.</source>
        <translation>No se ha encontrado información necesaria para el registro de Orvalis Update Agent.  Vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not understood.  Please contact Customer Support.</source>
        <translation>No se ha entendido información necesaria para el registro de Orvalis Update Agent.  Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found or was not understood.  Please contact Customer Support.</source>
        <translation>No se ha encontrado o no se ha entendido información necesaria para el registro de Orvalis Update Agent.  Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source>
        <translation>Se ha producido un error inesperado al descargar un archivo de copia de seguridad.  Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source>
        <translation>Se ha producido un error inesperado al gestionar un recurso. Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source>
        <translation>Se ha producido un error inesperado al añadir un recurso secundario. Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source>
        <translation>Se ha producido un error inesperado al buscar una tarea para este recurso. Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source>
        <translation>Se ha producido un error inesperado al crear un recurso. Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>An unexpected system error occurred. Please contact customer support.</source>
        <translation>Se ha producido un error del sistema inesperado. Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Vexmoor Agent from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>El servicio Inicio de sesión secundario (Ejecutar como...) del equipo está desactivado, lo que impide que Vexmoor Agent funcione correctamente. Cierra todas las demás aplicaciones, desactiva temporalmente el antivirus y vuelve a intentarlo.  También puedes iniciar sesión como administrador y volver a intentarlo.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source>
        <translation>Se ha producido un error inesperado durante la instalación. Vuelve a intentarlo o ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>The folder you selected cannot be used. Please select a different folder.</source>
        <translation>No se puede usar la carpeta seleccionada. Selecciona otra carpeta.</translation>
    </message>
    <message>
        <source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source>
        <translation>No hay espacio suficiente en el disco duro. Libera espacio o selecciona otra unidad y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Failed to download a required update. Please check your internet connection and try again.</source>
        <translation>No se ha podido descargar una actualización necesaria. Comprueba la conexión a Internet y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source>
        <translation>No tienes permiso para usar esta carpeta.  Elige otra carpeta o asegúrate de ejecutar este programa como administrador y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>An unexpected downloading error has occurred.  Please check your internet connection and try again.</source>
        <translation>Se ha producido un error de descarga inesperado.  Comprueba la conexión a Internet y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>You must agree to the End User License Agreement to continue.</source>
        <translation>Debes aceptar el contrato de licencia de usuario final para continuar.</translation>
    </message>
    <message>
        <source>The installation preferences you selected cannot be used. Please contact Customer Support.</source>
        <translation>No se pueden usar las preferencias de instalación seleccionadas. Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>No se han encontrado los datos necesarios para instalar este juego.  Vuelve a intentarlo. Si el error se repite, prueba a instalar %1 como descarga digital en Orvalis.</translation>
    </message>
    <message>
        <source>The disk doesn't have enough free space to install %1. Please free up space.</source>
        <translation>El disco no tiene espacio libre suficiente para instalar %1. Libera espacio.</translation>
    </message>
    <message>
        <source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source>
        <translation>Tu sistema operativo no cumple los requisitos mínimos de %1. Se cancelará la instalación.</translation>
    </message>
    <message>
        <source>Please insert the disc labeled %1.</source>
        <translation>Inserta el disco con la etiqueta %1.</translation>
    </message>
    <message>
        <source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source>
        <translation>Ya existe una carpeta llamada %1 en esta ubicación.  La carpeta existente se sustituirá y se eliminarán todos sus archivos.  ¿De acuerdo?</translation>
    </message>
    <message>
        <source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source>
        <translation>La longitud de la ruta del archivo supera el tamaño máximo de %1. Prueba a instalar en una ruta con un nombre más corto.</translation>
    </message>
    <message>
        <source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source>
        <translation>No se ha podido descargar un archivo de instalación necesario (%1).  Comprueba la conexión a Internet y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>No se ha podido iniciar la instalación.  Vuelve a intentarlo. Si el error se repite, prueba a instalar %1 como descarga digital en Orvalis.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to uninstall. Please try again or delete %1 files manually.</source>
        <translation>Se ha producido un error inesperado durante la desinstalación. Vuelve a intentarlo o elimina manualmente los archivos de %1.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be read.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>No se ha podido leer la carpeta ubicada en %1.  Cierra todas las demás aplicaciones, desactiva temporalmente el antivirus y vuelve a intentarlo.  También puedes iniciar sesión como administrador y volver a intentarlo.</translation>
    </message>
    <message>
        <source>An unexpected error has occurred in %1.  Please contact Customer Support.</source>
        <translation>Se ha producido un error inesperado en %1.  Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>An option (%1) could not be passed to the Orvalis Update Agent. Please contact Customer Support.</source>
        <translation>No se ha podido pasar una opción (%1) a Orvalis Update Agent. Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>Failed to connect to the server (%1) to check for required updates. Please check your internet connection and try again.</source>
        <translation>No se ha podido conectar con el servidor (%1) para buscar actualizaciones necesarias. Comprueba la conexión a Internet y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>%1 cannot be patched using Orvalis.  Please log in to %1 if you wish to update it.</source>
        <translation>No se puede aplicar un parche a %1 con Orvalis.  Inicia sesión en %1 si quieres actualizarlo.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be accessed.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>No se ha podido acceder a la carpeta ubicada en %1.  Cierra todas las demás aplicaciones, desactiva temporalmente el antivirus y vuelve a intentarlo.  También puedes iniciar sesión como administrador y volver a intentarlo.</translation>
    </message>
    <message>
        <source>Orvalis could not process update information received from the server (%1). Please contact Customer Support.</source>
        <translation>Orvalis no ha podido procesar la información de actualización recibida del servidor (%1). Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to change this option: %1. Please contact Customer Support.</source>
        <translation>Se ha producido un error inesperado al cambiar esta opción: %1. Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>Your system does not meet the minimum recommended specs for %1.  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Tu sistema no cumple los requisitos mínimos recomendados para %1.  Si continúas, puede que la experiencia de juego no sea satisfactoria.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be written to.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>No se ha podido escribir en la carpeta ubicada en %1.  Cierra todas las demás aplicaciones, desactiva temporalmente el antivirus y vuelve a intentarlo.  También puedes iniciar sesión como administrador y volver a intentarlo.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source>
        <translation>La aplicación (%1) y el servidor (%2) no han podido comunicarse correctamente. Vuelve a intentarlo o ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to %1 %2. Please try again or contact Customer Support.</source>
        <translation>Se ha producido un error inesperado al intentar %1 %2. Vuelve a intentarlo o ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>You can't %1 while %2.  Please wait, or stop %2, and try again.  If this error reoccurs, please contact Customer Support.</source>
        <translation>No puedes %1 mientras %2.  Espera o detén %2 y vuelve a intentarlo.  Si el error se repite, ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>Your CPU does not meet the minimum recommended specs for %1 (minimum: %2).  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Tu procesador no cumple los requisitos mínimos recomendados para %1 (mínimo: %2).  Si continúas, puede que la experiencia de juego no sea satisfactoria.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please contact Customer Support.</source>
        <translation>La aplicación (%1) y el servidor (%2) no han podido comunicarse correctamente. Ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>Your system memory does not meet the minimum recommended specs for %1 (minimum: %2). If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>La memoria del sistema no cumple los requisitos mínimos recomendados para %1 (mínimo: %2). Si continúas, puede que la experiencia de juego no sea satisfactoria.</translation>
    </message>
    <message>
        <source>Your preferred language[s]; %1, %2 are not available for %3.  If you continue, %3 will be installed in %4.</source>
        <translation>Tus idiomas preferidos %1, %2 no están disponibles para %3.  Si continúas, %3 se instalará en %4.</translation>
    </message>
</context>
</TS>
