# Precompiled Qt and standard headers. Parsing them is much of the cost of a source file here, so each
# kind of target (Qt core, Qt GUI, widgets, tests) has one precompiled header, built once by a small host
# target and reused by every target of that kind. A build's flags are the same for all its targets; a
# reuser only adds defines the headers do not test (its own Qt modules, paths), which keeps it valid.
# With clang a source reads only what it uses of the header, which halves the cost of most files here. A
# GCC header is an image of 100 to 200 MB that every source maps in whole: measured on the shared build
# machine (a whole build, with and without, side by side), the page faults cost as much system time as the
# parsing saves, so GCC builds parse as before.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(qova_pch_default ON)
else()
  set(qova_pch_default OFF)
endif()
option(QOVA_PCH "Precompile the Qt and standard headers" ${qova_pch_default})

set(QOVA_PCH_HEADERS_core
  <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional> <map> <memory> <mutex> <optional>
  <stdexcept> <string> <thread> <utility> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject>
  <QList> <QMap> <QObject> <QPointer> <QRegularExpression> <QSaveFile> <QString> <QStringList> <QTimer>
  <QUrl> <QVariant> <QVariantMap>)
set(QOVA_PCH_HEADERS_gui ${QOVA_PCH_HEADERS_core}
  <QColor> <QImage> <QImageReader> <QPainter> <QPixmap> <nlohmann/json.hpp>)
set(QOVA_PCH_HEADERS_widgets ${QOVA_PCH_HEADERS_gui}
  <QAbstractButton> <QApplication> <QButtonGroup> <QCheckBox> <QComboBox> <QDialog> <QFrame> <QGridLayout>
  <QHBoxLayout> <QLabel> <QLineEdit> <QListWidget> <QMenu> <QMouseEvent> <QPlainTextEdit> <QPushButton>
  <QScrollArea> <QStackedWidget> <QVBoxLayout> <QWidget>)
# The tests' own support headers as well: nearly every test includes them.
set(QOVA_PCH_HEADERS_test ${QOVA_PCH_HEADERS_widgets} <QMessageBox> <QQueue> <QSignalSpy> <QTcpServer>
  <QTemporaryDir> <QtTest>
  ${PROJECT_SOURCE_DIR}/tests/support/dialog_recorder.h ${PROJECT_SOURCE_DIR}/tests/support/dropping_peer.h
  ${PROJECT_SOURCE_DIR}/tests/support/loopback_peer.h ${PROJECT_SOURCE_DIR}/tests/support/temp_runtime.h)
set(QOVA_PCH_LIBS_core Qt5::Core)
set(QOVA_PCH_LIBS_gui Qt5::Gui nlohmann_json::nlohmann_json)
set(QOVA_PCH_LIBS_widgets Qt5::Widgets nlohmann_json::nlohmann_json)
set(QOVA_PCH_LIBS_test Qt5::Widgets Qt5::Network Qt5::Test nlohmann_json::nlohmann_json)

if(QOVA_PCH)
  # ccache takes sources built on a precompiled header only with this sloppiness; no source here uses the
  # time macros, and the header's defines are the build's own.
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  set(pch_source ${CMAKE_BINARY_DIR}/pch/host.cpp)
  if(NOT EXISTS ${pch_source})
    file(WRITE ${pch_source} "// Compiles nothing; the target builds the shared precompiled header.\n")
  endif()
  foreach(kind core gui widgets test)
    add_library(qova_pch_${kind} OBJECT EXCLUDE_FROM_ALL ${pch_source})
    set_target_properties(qova_pch_${kind} PROPERTIES AUTOMOC OFF AUTORCC OFF)
    target_link_libraries(qova_pch_${kind} PRIVATE ${QOVA_PCH_LIBS_${kind}})
    target_precompile_headers(qova_pch_${kind} PRIVATE ${QOVA_PCH_HEADERS_${kind}})
  endforeach()
  # Its support headers include the dialog seam; the include folder is the one that library exports.
  target_include_directories(qova_pch_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/include/qova_ui_common)
endif()

function(qova_use_pch target kind)
  if(QOVA_PCH)
    target_precompile_headers(${target} REUSE_FROM qova_pch_${kind})
  endif()
endfunction()
