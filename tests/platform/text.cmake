# The shared text, number and path routines, the quoted-field splitter and the XML decoding.
tarsel_test(text_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/text/Wtool32Test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/text/XmlEncodingTest.cpp LIBS tarsel_text tarsel_workbook)
