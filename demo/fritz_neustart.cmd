echo "fritz_neustart.cmd (Demo): hier würde der Router neu gestartet; es geschieht nichts."
