@echo off
rem Monthly tally for the month before, run by the task "tj monthly tally" (tj-monthly.xml)
rem or by hand. The lines of every run are appended to tally-<period>.txt beside tj.exe; the
rem script ends with tj's own exit status, which Task Scheduler shows as "Last Run Result".
setlocal
set "period="
rem The previous month as yyyy_MM, in the Gregorian calendar whatever the regional settings.
for /f %%d in ('powershell -NoProfile -NonInteractive -Command "(Get-Date).AddMonths(-1).ToString('yyyy_MM', [Globalization.CultureInfo]::InvariantCulture)"') do set "period=%%d"
if not defined period (
  echo %date% %time% tally.cmd: the previous month could not be worked out ^(is PowerShell there?^)>>"%~dp0tally-error.txt"
  exit /b 3
)
"%~dp0tj.exe" -date %period% 2>>"%~dp0tally-%period%.txt"
exit /b %errorlevel%
