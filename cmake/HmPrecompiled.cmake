# Precompiled headers: most of a test's or a window file's compile time goes to parsing GoogleTest, Qt and
# the standard library again for every file. Each target named here parses them once. Only outside
# headers are precompiled, never ours, so an edit of a project header rebuilds no precompiled header.
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them (each file then stands on its own includes).
set(hm_std_headers <algorithm> <chrono> <filesystem> <functional> <map> <memory> <mutex> <optional> <set>
                   <string> <string_view> <thread> <utility> <vector>)
set(hm_qt_headers <QApplication> <QComboBox> <QDialog> <QHeaderView> <QLabel> <QLineEdit> <QPainter>
                  <QPushButton> <QString> <QStyle> <QTableView> <QWidget>)

# hm_precompile(TARGET [QT] [TESTS]): the standard headers, with QT the window's Qt headers, with TESTS
# GoogleTest's (and, with QT too, Qt Test's).
function(hm_precompile target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "QT;TESTS" "" "")
    set(headers ${hm_std_headers})
    if(arg_QT)
        list(APPEND headers ${hm_qt_headers})
    endif()
    if(arg_TESTS)
        list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
        if(arg_QT)
            list(APPEND headers <QTest>)
        endif()
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
