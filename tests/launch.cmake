orbelin_gtest(action_launch_test SOURCES ActionLaunchTest.cpp LIBS orbelin_reporting TIMEOUT 60
  LABELS launch)
orbelin_gtest(process_test SOURCES ProcessTest.cpp LIBS orbelin_platform TIMEOUT 60 LABELS launch)
orbelin_gtest(sound_test SOURCES SoundTest.cpp LIBS orbelin_platform WRAPPER with-pulse.sh
  TIMEOUT 60 LABELS launch)
