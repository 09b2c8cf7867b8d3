tarsel_test(platform_dataset_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dataset/EditableDatasetTest.cpp ${CMAKE_CURRENT_LIST_DIR}/dataset/CloseQuestionsTest.cpp
  LIBS tarsel_dataset)
