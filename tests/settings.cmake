orbelin_gtest(settings_test SOURCES SettingsTest.cpp LIBS orbelin_shell LABELS settings TIMEOUT 60)
