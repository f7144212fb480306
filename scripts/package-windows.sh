#!/usr/bin/env bash
# Makes the Windows release: vqrlog-import-<version>-win64.zip in ./out (or the folder given as
# $1), holding vqrlog-import.exe, the SQLite schema and a German README.txt. Cross-builds first
# (scripts/build-windows.sh installs what that needs).
set -euo pipefail
cd "$(dirname "$0")/.."
out_dir=${1:-out}
scripts/build-windows.sh build-win

command -v zip >/dev/null || {
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends zip
}

version=$(sed -n 's/^project(vqrlog VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=vqrlog-import-$version-win64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name" "$out_dir"
x86_64-w64-mingw32-strip -o "$stage/$name/vqrlog-import.exe" build-win/bin/vqrlog-import.exe
# The schema file is written from the table definitions by a native build's vqrlog-schema: a
# cross build has no program it can run.
if [ ! -f build/schema/schema_sqlite.sql ]; then
  scripts/build.sh build >/dev/null
fi
cp build/schema/schema_sqlite.sql "$stage/$name/"

# Windows' own editors expect CRLF; the text is UTF-8 with a byte-order mark so that Notepad
# shows the umlauts on every Windows version.
{
  printf '\xEF\xBB\xBF'
  sed 's/$/\r/' <<TXT
vqrlog-import $version für Windows (64 Bit)
=========================================

Importiert die Logdateien eines Monats des VQR-Proxyservers (Zugriffe PA, Benutzer PU,
Verbindungen PC, Fehler PE) in eine SQLite-Datenbank. Ein Monat wird ganz oder gar nicht
gespeichert; ein Monat, der schon in der Datenbank steht, wird abgelehnt.

Voraussetzungen
---------------
- Windows 10 (Version 1903) oder neuer, 64 Bit. Nichts weiter zu installieren.
- Ländereinstellung mit Datum Tag vor Monat (z. B. Deutsch (Schweiz), TT.MM.JJJJ);
  sonst bricht das Programm mit einer Meldung ab.

Aufruf (in der Eingabeaufforderung)
-----------------------------------
  vqrlog-import --create-db C:\\VQRLog\\proxy.db
      legt eine neue, leere Datenbank an (nie über eine bestehende Datei)

  vqrlog-import --db C:\\VQRLog\\proxy.db --logs C:\\VQRLog\\Logs --month 3 --year 2004
      importiert März 2004

  vqrlog-import --help
      zeigt alle Optionen

Ohne --db und --logs gelten AccessDB und Logpath aus vqrlog.ini im aktuellen Ordner:

  [VQRLOG]
  AccessDB=C:\\VQRLog\\proxy.db
  Logpath=C:\\VQRLog\\Logs\\

Ohne --month und --year wird der Vormonat importiert. --quiet unterdrückt Fortschritt und
Zusammenfassung. Strg+C bricht einen laufenden Import ab; vom Monat wird dann nichts
gespeichert.

Exit-Status: 0 Monat importiert, 1 abgelehnt oder fehlgeschlagen (nichts gespeichert),
2 falscher Aufruf.

Zeilen, die nicht in ihr Format passen, stehen in der Tabelle proxy_reject (Datei, Zeile,
Art, Text, Grund). Versteckte Dateien und Systemdateien im Log-Ordner werden nicht gelesen.

Geplanter Task: jeden Monat am 2. um 03:00 den Vormonat importieren
-------------------------------------------------------------------
In C:\\VQRLog liegen vqrlog-import.exe und vqrlog.ini; die Ausgaben gehen nach import.log:

  schtasks /Create /TN "VQRLog Import" /SC MONTHLY /D 2 /ST 03:00 /RU SYSTEM ^
    /TR "cmd /c cd /d C:\\VQRLog && vqrlog-import.exe --quiet >> import.log 2>&1"

Das Konto SYSTEM liest die Ländereinstellung der Systemkonten: diese unter Systemsteuerung >
Region > Verwaltung > "Einstellungen kopieren" auf Tag vor Monat setzen, oder den Task mit
/RU Benutzer unter einem Konto mit dieser Einstellung laufen lassen.

Nicht in dieser Ausgabe
-----------------------
- das Fenster vqrlog (nur unter Linux),
- PostgreSQL-Datenbanken (postgresql://...); eine solche Angabe wird abgelehnt.

Dateien
-------
  vqrlog-import.exe   das Programm
  schema_sqlite.sql   die Tabellen der Datenbank (legt auch --create-db an)
  README.txt          diese Datei
TXT
} >"$stage/$name/README.txt"

rm -f "$out_dir/$name.zip"
(cd "$stage" && zip -qr -X "$OLDPWD/$out_dir/$name.zip" "$name")
echo "$out_dir/$name.zip"
