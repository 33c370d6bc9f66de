<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>Copyright (c) Tamrik.
All rights reserved.

News and updates:</source>
        <translation>Copyright (c) Tamrik.
Alle Rechte vorbehalten.

Neuigkeiten und Updates:</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Zurück</translation>
    </message>
</context>
<context>
    <name>CActionWizardA</name>
    <message>
        <source>Action Wizzard</source>
        <translation>Aktionen Assistent</translation>
    </message>
    <message>
        <source>This wizzard will help you to create actions
which can be used for failover scenarios
or events.</source>
        <translation>Mit diesem Assistenten können Sie Aktionen
definieren, die Sie später für Failoverszenarien
verwenden können.</translation>
    </message>
    <message>
        <source>Please enter a short description
for this action:</source>
        <translation>Bitte geben Sie zunächst eine Bezeichnung
für die Aktion an:</translation>
    </message>
    <message>
        <source>Next &gt;</source>
        <translation>Weiter &gt;</translation>
    </message>
</context>
<context>
    <name>CActionWizardB</name>
    <message>
        <source>Action wizzard</source>
        <translation>Aktionen Assistent</translation>
    </message>
    <message>
        <source>Please specify a program and the associated
parameters:</source>
        <translation>Definieren Sie bitte nun das Programm und
die Startoptionen:</translation>
    </message>
    <message>
        <source>Program</source>
        <translation>Programm</translation>
    </message>
    <message>
        <source>Parameters</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimieren</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>The path of the chosen program is longer than %1 characters.
An action cannot start it; please choose a program with a shorter path.</source>
        <translation>Der Pfad des gewählten Programms ist länger als %1 Zeichen.
Eine Aktion kann es nicht starten; bitte wählen Sie ein Programm mit einem kürzeren Pfad.</translation>
    </message>
</context>
<context>
    <name>CCommandLine</name>
    <message>
        <source>ORBELIN runs as a service, without a window: &quot;orbelin status&quot; in a terminal shows its drives.</source>
        <translation>ORBELIN läuft als Dienst, ohne Fenster: „orbelin status“ in einem Terminal zeigt seine Laufwerke.</translation>
    </message>
</context>
<context>
    <name>CDataExchange</name>
    <message>
        <source>Please enter no more than %1 characters.</source>
        <translation>Geben Sie nicht mehr als %1 Zeichen ein.</translation>
    </message>
    <message>
        <source>This text takes %1 bytes in UTF-8, the form it is stored in; no more than %2 fit. Please shorten it.</source>
        <translation>Dieser Text belegt in UTF-8, der Form, in der er gespeichert wird, %1 Bytes; es passen höchstens %2. Bitte kürzen Sie ihn.</translation>
    </message>
</context>
<context>
    <name>CMainFrame</name>
    <message>
        <source>About...</source>
        <translation>Über...</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>NAS Shutdown</source>
        <translation>NAS Herunterfahren</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>ORBELIN runs without an icon: this desktop has no notification area. The application menu&apos;s entry &quot;ORBELIN&quot; opens its status window, which then holds its menu too.</source>
        <translation>ORBELIN läuft ohne Symbol: Dieser Desktop hat keinen Infobereich. Der Eintrag „ORBELIN“ im Anwendungsmenü öffnet das Statusfenster, das dann auch das Menü enthält.</translation>
    </message>
    <message>
        <source>The share file %1 cannot be used: no drive is watched in this run, and none can be added.</source>
        <translation>Die Share-Datei %1 kann nicht verwendet werden: In diesem Lauf wird kein Laufwerk überwacht, und keines kann hinzugefügt werden.</translation>
    </message>
    <message>
        <source>The action file %1 cannot be used: no action is started in this run.</source>
        <translation>Die Aktionsdatei %1 kann nicht verwendet werden: In diesem Lauf wird keine Aktion gestartet.</translation>
    </message>
    <message>
        <source>The data folder %1 cannot be written: changes to drives and actions are lost when ORBELIN ends.</source>
        <translation>In den Datenordner %1 kann nicht geschrieben werden: Änderungen an Laufwerken und Aktionen gehen verloren, wenn ORBELIN endet.</translation>
    </message>
    <message>
        <source>The drives could not be saved in %1: the changes are kept until ORBELIN ends.</source>
        <translation>Die Laufwerke konnten nicht in %1 gespeichert werden: Die Änderungen bleiben erhalten, bis ORBELIN endet.</translation>
    </message>
    <message>
        <source>The actions could not be saved in %1: the changes are kept until ORBELIN ends.</source>
        <translation>Die Aktionen konnten nicht in %1 gespeichert werden: Die Änderungen bleiben erhalten, bis ORBELIN endet.</translation>
    </message>
    <message>
        <source>Network drives cannot be connected: the desktop&apos;s file service (GVfs) is not available.</source>
        <translation>Netzlaufwerke können nicht verbunden werden: Der Dateidienst des Desktops (GVfs) ist nicht verfügbar.</translation>
    </message>
    <message>
        <source>Servers are checked through their SMB port, as ORBELIN may not send pings.</source>
        <translation>Server werden über ihren SMB-Port geprüft, da ORBELIN keine Pings senden darf.</translation>
    </message>
    <message>
        <source>No keyring answers: passwords are kept only until ORBELIN ends.</source>
        <translation>Kein Schlüsselbund antwortet: Passwörter bleiben nur erhalten, bis ORBELIN endet.</translation>
    </message>
    <message>
        <source>The keyring is locked: drives that need a password are connected once it is unlocked.</source>
        <translation>Der Schlüsselbund ist gesperrt: Laufwerke, die ein Passwort brauchen, werden verbunden, sobald er entsperrt ist.</translation>
    </message>
    <message>
        <source>The keyring did not keep a password: it is used until ORBELIN ends.</source>
        <translation>Der Schlüsselbund hat ein Passwort nicht behalten: Es wird verwendet, bis ORBELIN endet.</translation>
    </message>
</context>
<context>
    <name>CPropertySheet</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>CSetupA</name>
    <message>
        <source>  Messages  </source>
        <translation>  Meldungen  </translation>
    </message>
    <message>
        <source>Sound</source>
        <translation>Tonausgabe</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Failover</source>
        <translation>Failover</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Art</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Eventlog</source>
        <translation>Eventlog</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Ausgabe</translation>
    </message>
</context>
<context>
    <name>CSetupB</name>
    <message>
        <source>  Actions  </source>
        <translation>  Aktionen  </translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
</context>
<context>
    <name>CSetupC</name>
    <message>
        <source> Interval  </source>
        <translation> Intervalle  </translation>
    </message>
    <message>
        <source>Checkinterval</source>
        <translation>Prüfintervall</translation>
    </message>
    <message>
        <source>sec.</source>
        <translation>Sek.</translation>
    </message>
</context>
<context>
    <name>CSetupD</name>
    <message>
        <source> NAS </source>
        <translation> NAS </translation>
    </message>
    <message>
        <source>Shutdown</source>
        <translation>Herunterfahren</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimieren</translation>
    </message>
</context>
<context>
    <name>CShare</name>
    <message>
        <source>%1 takes %2 bytes in UTF-8, more than the share file holds for it (%3). Please shorten it.</source>
        <translation>%1 belegt in UTF-8 %2 Bytes, mehr als die Freigabedatei dafür vorsieht (%3). Bitte kürzen Sie den Text.</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; takes %3 bytes in UTF-8, more than the share file holds for it (%4). Please shorten it.</source>
        <translation>%1 „%2“ belegt in UTF-8 %3 Bytes, mehr als die Freigabedatei dafür vorsieht (%4). Bitte kürzen Sie den Text.</translation>
    </message>
    <message>
        <source>Share: Hostname</source>
        <translation>Share: Hostname</translation>
    </message>
    <message>
        <source>Share: Directory</source>
        <translation>Share: Verzeichnis</translation>
    </message>
    <message>
        <source>Share: Username</source>
        <translation>Share: Benutzername</translation>
    </message>
    <message>
        <source>Share: Password</source>
        <translation>Share: Passwort</translation>
    </message>
    <message>
        <source>Failover: Hostname</source>
        <translation>Failover: Hostname</translation>
    </message>
    <message>
        <source>Failover: Directory</source>
        <translation>Failover: Verzeichnis</translation>
    </message>
    <message>
        <source>Failover: Username</source>
        <translation>Failover: Benutzername</translation>
    </message>
    <message>
        <source>Failover: Password</source>
        <translation>Failover: Passwort</translation>
    </message>
</context>
<context>
    <name>CShareA</name>
    <message>
        <source>  Share  </source>
        <translation>  Share  </translation>
    </message>
    <message>
        <source>Drive</source>
        <translation>Laufwerk</translation>
    </message>
    <message>
        <source>Hostname</source>
        <translation>Hostname</translation>
    </message>
    <message>
        <source>Directory</source>
        <translation>Verzeichnis</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
</context>
<context>
    <name>CShareB</name>
    <message>
        <source>  Failover  </source>
        <translation>  Failover  </translation>
    </message>
    <message>
        <source>&amp;Activate</source>
        <translation>&amp;Aktivieren</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Hostname</source>
        <translation>Hostname</translation>
    </message>
    <message>
        <source>Directory</source>
        <translation>Verzeichnis</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
</context>
<context>
    <name>CShareC</name>
    <message>
        <source>  Actions  </source>
        <translation>  Aktionen  </translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Failover</source>
        <translation>Failover</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>CShareD</name>
    <message>
        <source>  Additional  </source>
        <translation>  Sonstiges  </translation>
    </message>
    <message>
        <source>&amp;Autostart</source>
        <translation>&amp;Autostart</translation>
    </message>
    <message>
        <source>&amp;Messages</source>
        <translation>&amp;Meldungen</translation>
    </message>
    <message>
        <source>&amp;Reconnect if available</source>
        <translation>&amp;Wiederherstellen Verbindung</translation>
    </message>
    <message>
        <source>&amp;Check drive space</source>
        <translation>&amp;Speicherplatz prüfen</translation>
    </message>
    <message>
        <source>free</source>
        <translation>frei</translation>
    </message>
</context>
<context>
    <name>CStatusDlg</name>
    <message>
        <source>Exit</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>&amp;Failover</source>
        <translation>&amp;Failover</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Overview about all shares</source>
        <translation>Übersicht der aktuellen Verbindungen</translation>
    </message>
</context>
<context>
    <name>CWizardStep</name>
    <message>
        <source>Create action</source>
        <translation>Aktion anlegen</translation>
    </message>
    <message>
        <source>&lt; Back</source>
        <translation>&lt; Zurück</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>EditShare</name>
    <message>
        <source>the share file could not be read when ORBELIN started</source>
        <translation>die Share-Datei konnte beim Start von ORBELIN nicht gelesen werden</translation>
    </message>
    <message>
        <source>The drive could not be saved: %1.
The change is kept until ORBELIN ends. Click OK in the sheet to try again.</source>
        <translation>Das Laufwerk konnte nicht gespeichert werden: %1.
Die Änderung bleibt erhalten, bis ORBELIN endet. Klicken Sie im Dialog auf OK, um es erneut zu versuchen.</translation>
    </message>
    <message>
        <source>The drive could not be stored: %1.</source>
        <translation>Das Laufwerk konnte nicht übernommen werden: %1.</translation>
    </message>
</context>
<context>
    <name>Strings</name>
    <message>
        <source>&amp;Disconnect</source>
        <translation>&amp;Trennen</translation>
    </message>
    <message>
        <source>&amp;Connect</source>
        <translation>&amp;Verbinden</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Ändern</translation>
    </message>
    <message>
        <source>S</source>
        <translation>S</translation>
    </message>
    <message>
        <source>DR</source>
        <translation>LW</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>Act.</source>
        <translation>Akt.</translation>
    </message>
    <message>
        <source>Free (MB)</source>
        <translation>Frei (MB)</translation>
    </message>
    <message>
        <source>Do you really want to delete	
this share?

</source>
        <translation>Wollen Sie diese Share wirklich	
löschen?

</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Do you really want to	
shutdown the NAS?

</source>
        <translation>Wollen Sie die NAS wirklich	
herunterfahren?

</translation>
    </message>
    <message>
        <source>NAS</source>
        <translation>NAS</translation>
    </message>
    <message>
        <source>This program does not support the installed	
version of Windows!	

</source>
        <translation>Die von Ihnen verwendete Windowsversion	
wird von diesem Programm nicht unterstützt!	

</translation>
    </message>
    <message>
        <source>Detect status of drive %c:...</source>
        <translation>Status von Laufwerk %c: ermitteln...</translation>
    </message>
    <message>
        <source>Disconnect drive %c:...</source>
        <translation>Laufwerk %c: trennen...</translation>
    </message>
    <message>
        <source>Connect drive %c:...</source>
        <translation>Laufwerk %c: verbinden...</translation>
    </message>
    <message>
        <source>ORBELIN</source>
        <translation>ORBELIN</translation>
    </message>
    <message>
        <source>Add share</source>
        <translation>Share hinzufügen</translation>
    </message>
    <message>
        <source>Edit share</source>
        <translation>Share ändern</translation>
    </message>
    <message>
        <source>Activate</source>
        <translation>Übernehmen</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Bezeichnung</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>Befehl</translation>
    </message>
    <message>
        <source>Programs (*.exe)|*.exe|Batchfiles (*.bat)|*.bat|NT-Batchfiles (*.cmd)|*.cmd||</source>
        <translation>Programme (*.exe)|*.exe|Batchfiles (*.bat)|*.bat|NT-Batchfiles (*.cmd)|*.cmd||</translation>
    </message>
    <message>
        <source>Audiofiles (*.wav)|*.wav||</source>
        <translation>Audiodateien (*.wav)|*.wav||</translation>
    </message>
    <message>
        <source>Logfile (*.log)|*.log||</source>
        <translation>Logdatei (*.log)|*.log||</translation>
    </message>
    <message>
        <source>- none -</source>
        <translation>- keine Ausführung -</translation>
    </message>
    <message>
        <source>Do you really want to delete	
this action?

</source>
        <translation>Wollen Sie diese Aktion wirklich	
löschen?

</translation>
    </message>
    <message>
        <source>Interal error exception!	
Please restart application.

</source>
        <translation>Ein interner Fehler ist aufgetreten!	
Bitte starten Sie die Applikation neu.

</translation>
    </message>
</context>
<context>
    <name>TargetControls</name>
    <message>
        <source>Test this target now</source>
        <translation>Dieses Ziel jetzt testen</translation>
    </message>
    <message>
        <source>passed</source>
        <translation>erfolgreich</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>fehlgeschlagen</translation>
    </message>
    <message>
        <source>host does not answer</source>
        <translation>Host antwortet nicht</translation>
    </message>
    <message>
        <source>login refused</source>
        <translation>Anmeldung abgelehnt</translation>
    </message>
    <message>
        <source>share not found</source>
        <translation>Share nicht gefunden</translation>
    </message>
    <message>
        <source>folder not found</source>
        <translation>Verzeichnis nicht gefunden</translation>
    </message>
    <message>
        <source>share cannot be listed</source>
        <translation>Inhalt der Share nicht lesbar</translation>
    </message>
    <message>
        <source>network drives are not available here</source>
        <translation>Netzlaufwerke sind hier nicht verfügbar</translation>
    </message>
    <message>
        <source>Last test: %1</source>
        <translation>Letzter Test: %1</translation>
    </message>
</context>
<context>
    <name>uikit</name>
    <message>
        <source>Executable files (*)</source>
        <translation>Ausführbare Dateien (*)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
</context>
</TS>
