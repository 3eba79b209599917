# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the tree for /usr in Release, makes the Debian packages with CPack and checks them as a
# technician and a Debian reviewer would meet them: exactly the expected files, owned by root;
# every control field; hardened binaries; lintian --pedantic silent but for written overrides;
# and, unpacked into a scratch root (never the real system), a command line that runs, a menu
# entry whose program and icon exist, and development files that an outside project builds
# against.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../packages.cmake)
set(maintainer "Package Test <package-test@example.org>")

file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
set(root ${WORK_DIR}/root)
configure(${SOURCE_DIR} ${build} -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
    -DMARROWFIELD_TESTS=OFF -DTESSALINE_EXAMPLES=OFF
    "-DMARROWFIELD_PACKAGE_MAINTAINER=${maintainer}")
# Only what the packages hold; the benchmarks and tools are no part of them.
set(targets marrowfield marrowfield-cli Tessaline compressed_docs)
if(DESIGNER)
    list(APPEND targets tessaline_designer)
endif()
run(${CMAKE_COMMAND} --build ${build} -j${jobs} --target ${targets})
execute_process(COMMAND cpack -G DEB WORKING_DIRECTORY ${build}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed:\n${output}")
endif()

run(dpkg-architecture -qDEB_HOST_MULTIARCH)
string(STRIP "${output}" multiarch)
run(dpkg --print-architecture)
string(STRIP "${output}" arch)
set(lib usr/lib/${multiarch})
set(doc copyright changelog.gz)

set(packages marrowfield libtessaline1 libtessaline-dev)
if(DESIGNER)
    list(APPEND packages qt5-designer-plugin-tessaline)
endif()

set(files_marrowfield
    usr/bin/marrowfield
    usr/bin/marrowfield-cli
    usr/share/applications/${APP_ID}.desktop
    usr/share/metainfo/${APP_ID}.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg
    usr/share/man/man1/marrowfield.1.gz
    usr/share/man/man1/marrowfield-cli.1.gz)
foreach(size IN LISTS ICON_SIZES)
    list(APPEND files_marrowfield usr/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
list(APPEND files_marrowfield usr/share/lintian/overrides/marrowfield)
set(files_libtessaline1 ${lib}/libTessaline.so.1 ${lib}/libTessaline.so.${VERSION}
    usr/share/lintian/overrides/libtessaline1)
set(files_libtessaline-dev
    ${lib}/libTessaline.so
    ${lib}/cmake/Tessaline/TessalineConfig.cmake
    ${lib}/cmake/Tessaline/TessalineConfigVersion.cmake
    ${lib}/cmake/Tessaline/TessalineTargets.cmake
    ${lib}/cmake/Tessaline/TessalineTargets-release.cmake
    ${lib}/pkgconfig/Tessaline.pc)
foreach(header IN ITEMS gaugewidget.h statuslamp.h tessaline_export.h tessaline_version.h
                        thermometerwidget.h valuewidget.h GaugeWidget StatusLamp ThermometerWidget
                        ValueWidget)
    list(APPEND files_libtessaline-dev usr/include/Tessaline/${header})
endforeach()
list(APPEND files_libtessaline-dev
    usr/share/doc/libtessaline-dev/tessaline.qch
    usr/share/doc-base/libtessaline-dev)
set(files_qt5-designer-plugin-tessaline ${lib}/qt5/plugins/designer/libtessalineplugin.so)

# What each package's Depends must hold and must not hold; Qt's libraries come from shlibdeps.
set(depends_marrowfield "libqt5widgets5" "libqt5network5")
set(depends_libtessaline1 "libqt5widgets5")
set(depends_libtessaline-dev "libtessaline1 (= ${VERSION})" "qtbase5-dev")
# The plugin draws its icons with Qt GUI; Qt Widgets comes with the library.
set(depends_qt5-designer-plugin-tessaline "libtessaline1 (= ${VERSION})" "libqt5gui5")
set(refused_marrowfield "libtessaline")
set(recommends_marrowfield "fonts-noto-cjk" "qttranslations5-l10n")

# The control fields other than the dependencies, exactly; dpkg-deb shows a missing Multi-Arch as
# "no".
set(component_marrowfield MARROWFIELD)
set(component_libtessaline1 TESSALINE)
set(component_libtessaline-dev TESSALINEDEVEL)
set(component_qt5-designer-plugin-tessaline TESSALINEDESIGNER)
set(section_marrowfield education)
set(section_libtessaline1 libs)
set(section_libtessaline-dev libdevel)
set(section_qt5-designer-plugin-tessaline devel)
set(multiarch_marrowfield no)
set(multiarch_libtessaline1 same)
set(multiarch_libtessaline-dev same)
set(multiarch_qt5-designer-plugin-tessaline same)

# dpkg-deb prints one field's value with its continuation lines as stored.
function(field deb name expected)
    run(dpkg-deb --field ${deb} ${name})
    string(REGEX REPLACE "\n$" "" output "${output}")
    if(NOT output STREQUAL expected)
        message(FATAL_ERROR "${deb}: ${name} is\n'${output}'\nexpected\n'${expected}'")
    endif()
endfunction()

set(debs)
foreach(package IN LISTS packages)
    set(deb ${build}/${package}_${VERSION}_${arch}.deb)
    if(NOT EXISTS ${deb})
        file(GLOB made ${build}/*.deb)
        message(FATAL_ERROR "no ${deb}; cpack made: ${made}")
    endif()
    list(APPEND debs ${deb})

    run(dpkg-deb --contents ${deb})
    string(REPLACE "\n" ";" lines "${output}")
    set(found)
    foreach(line IN LISTS lines)
        if(line STREQUAL "")
            continue()
        endif()
        if(NOT line MATCHES "^[-dl][rwxst-]+ root/root ")
            message(FATAL_ERROR "${package}: not a root-owned entry: ${line}")
        endif()
        if(line MATCHES "^d")
            continue()
        endif()
        string(REGEX REPLACE " -> .*$" "" line "${line}")
        string(REGEX REPLACE "^.* \\./" "" path "${line}")
        list(APPEND found ${path})
    endforeach()
    # The pages of the API documentation are counted, not listed.
    set(pages ${found})
    list(FILTER pages INCLUDE REGEX "^usr/share/doc/libtessaline-dev/html/")
    list(FILTER found EXCLUDE REGEX "^usr/share/doc/libtessaline-dev/html/")
    list(LENGTH pages count)
    if(package STREQUAL "libtessaline-dev" AND (count LESS 20 OR NOT
       "usr/share/doc/libtessaline-dev/html/classTessaline_1_1StatusLamp.html" IN_LIST pages))
        message(FATAL_ERROR "${package}: the API documentation is missing: ${pages}")
    endif()
    set(expected ${files_${package}})
    foreach(file IN LISTS doc)
        list(APPEND expected usr/share/doc/${package}/${file})
    endforeach()
    list(SORT found)
    list(SORT expected)
    if(NOT found STREQUAL expected)
        string(REPLACE ";" "\n  " found "${found}")
        string(REPLACE ";" "\n  " expected "${expected}")
        message(FATAL_ERROR "${package} holds:\n  ${found}\nexpected:\n  ${expected}")
    endif()

    field(${deb} Package ${package})
    field(${deb} Version ${VERSION})
    field(${deb} Architecture ${arch})
    field(${deb} Multi-Arch "${multiarch_${package}}")
    field(${deb} Section ${section_${package}})
    field(${deb} Priority optional)
    field(${deb} Source marrowfield)
    field(${deb} Maintainer "${maintainer}")
    field(${deb} Homepage "")
    string(REPLACE "\n" "\n " description "${MARROWFIELD_DESCRIPTION_${component_${package}}}")
    field(${deb} Description "${description}")

    # The loader's cache is refreshed by the trigger alone: no maintainer script at all.
    execute_process(COMMAND dpkg-deb --info ${deb} RESULT_VARIABLE result OUTPUT_VARIABLE info)
    foreach(script IN ITEMS preinst postinst prerm postrm)
        if(info MATCHES " ${script} ")
            message(FATAL_ERROR "${package}: has a ${script} script:\n${info}")
        endif()
    endforeach()

    run(dpkg-deb --field ${deb} Package Version Maintainer Description Depends Recommends)
    set(fields "${output}")
    if(NOT fields MATCHES "Package: ${package}\n" OR NOT fields MATCHES "Version: ${VERSION}\n")
        message(FATAL_ERROR "${package}: wrong name or version:\n${fields}")
    endif()
    string(REGEX MATCH "Depends: [^\n]*" depends "${fields}")
    foreach(needed IN LISTS depends_${package})
        string(FIND "${depends}" "${needed}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${package}: '${needed}' missing from ${depends}")
        endif()
    endforeach()
    foreach(refused IN LISTS refused_${package})
        string(FIND "${depends}" "${refused}" at)
        if(NOT at EQUAL -1)
            message(FATAL_ERROR "${package}: must not depend on ${refused}: ${depends}")
        endif()
    endforeach()
    string(REGEX MATCH "Recommends: [^\n]*" recommends "${fields}")
    foreach(wanted IN LISTS recommends_${package})
        string(FIND "${recommends}" "${wanted}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${package}: '${wanted}' missing from '${recommends}'")
        endif()
    endforeach()
    message(STATUS "${package}: ${depends}")
endforeach()

# Programs built against the library depend on its package.
run(dpkg-deb --info ${build}/libtessaline1_${VERSION}_${arch}.deb shlibs)
if(NOT output MATCHES "^libTessaline 1 libtessaline1 \\(>= ${VERSION}\\)")
    message(FATAL_ERROR "libtessaline1: shlibs file is '${output}'")
endif()

run(dpkg-deb --info ${build}/libtessaline1_${VERSION}_${arch}.deb triggers)
if(NOT output MATCHES "(^|\n)activate-noawait ldconfig\n")
    message(FATAL_ERROR "libtessaline1: triggers file is '${output}'")
endif()

# Every tag at every level counts, pedantic ones included; the packages' overrides say why a tag
# stays.
execute_process(COMMAND lintian --allow-root --pedantic --display-info
        --fail-on error,warning,info,pedantic ${debs}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message(STATUS "lintian:\n${output}")
# A sanitizer build links the sanitizers' own checked functions, so the fortify override stands
# unused there; any other tag still counts.
if("$ENV{CXXFLAGS}" MATCHES "-fsanitize")
    string(REGEX REPLACE "(^|\n)I: [^:\n]+: unused-override hardening-no-fortify-functions[^\n]*"
        "\\1" output "${output}")
    set(result 0)
endif()
if(NOT result EQUAL 0 OR output MATCHES "(^|\n)[EWIPX]: ")
    message(FATAL_ERROR "lintian reports tags (${result})")
endif()

foreach(deb IN LISTS debs)
    run(dpkg-deb -x ${deb} ${root})
endforeach()

# Hardened as Debian builds it: PIE, stack protector, RELRO and BIND_NOW in every ELF file.
# hardening-check cannot tell _FORTIFY_SOURCE from code whose buffer sizes are known only at run
# time, so the compile flags of each shipped target are checked for it instead; Debian 12's flags
# hold no control-flow protection.
find_program(hardening_check hardening-check)
if(NOT hardening_check)
    message(FATAL_ERROR "hardening-check is missing: apt-get install devscripts")
endif()
set(elves)
foreach(file IN LISTS files_marrowfield files_libtessaline1 files_qt5-designer-plugin-tessaline)
    if(EXISTS ${root}/${file} AND NOT IS_SYMLINK ${root}/${file})
        file(READ ${root}/${file} magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46")
            list(APPEND elves ${root}/${file})
        endif()
    endif()
endforeach()
list(LENGTH elves count)
if(count LESS 3)
    message(FATAL_ERROR "only ${count} ELF files found: ${elves}")
endif()
run(${hardening_check} --nofortify --nocfprotection ${elves})
message(STATUS "${output}")
foreach(target IN LISTS targets)
    if(target STREQUAL "compressed_docs")
        continue()
    endif()
    file(GLOB_RECURSE flags ${build}/*/CMakeFiles/${target}.dir/flags.make)
    if(NOT flags)
        message(FATAL_ERROR "no compile flags of ${target}")
    endif()
    file(STRINGS ${flags} cxx_flags REGEX "^CXX_FLAGS")
    foreach(flag IN ITEMS -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Werror=format-security)
        string(FIND "${cxx_flags}" " ${flag} " at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${target} is built without ${flag}: ${cxx_flags}")
        endif()
    endforeach()
endforeach()

# Under /usr the pkg-config file names its folders plainly, so that pkg-config leaves them out.
file(STRINGS ${root}/${lib}/pkgconfig/Tessaline.pc pc REGEX "^(prefix|libdir|includedir)=")
if(NOT pc STREQUAL "prefix=/usr;libdir=\${prefix}/lib/${multiarch};includedir=\${prefix}/include")
    message(FATAL_ERROR "Tessaline.pc: ${pc}")
endif()

run(${root}/usr/bin/marrowfield-cli --help)
if(NOT output MATCHES "^用法：marrowfield-cli")
    message(FATAL_ERROR "marrowfield-cli --help printed:\n${output}")
endif()

file(STRINGS ${root}/usr/share/applications/${APP_ID}.desktop exec REGEX "^Exec=")
file(STRINGS ${root}/usr/share/applications/${APP_ID}.desktop icon REGEX "^Icon=")
string(REGEX REPLACE "^Exec=([^ ]*).*" "\\1" exec "${exec}")
string(REGEX REPLACE "^Icon=" "" icon "${icon}")
if(NOT EXISTS ${root}/usr/bin/${exec})
    message(FATAL_ERROR "the menu entry starts '${exec}', which the package does not install")
endif()
if(NOT EXISTS ${root}/usr/share/icons/hicolor/48x48/apps/${icon}.png)
    message(FATAL_ERROR "the menu entry's icon '${icon}' is not in the hicolor theme")
endif()

# The development package is complete: an outside project builds against the unpacked tree.
set(consumer ${WORK_DIR}/consumer)
set(consumer_args -DCMAKE_PREFIX_PATH=${root}/usr)
configure(${CONSUMER_DIR} ${consumer} ${consumer_args})
file(STRINGS ${consumer}/CMakeCache.txt found REGEX "^Tessaline_DIR:")
if(NOT found STREQUAL "Tessaline_DIR:PATH=${root}/${lib}/cmake/Tessaline")
    message(FATAL_ERROR "the package was not taken from the unpacked tree: ${found}")
endif()
run(${CMAKE_COMMAND} --build ${consumer})
run(${consumer}/consumer)

file(REMOVE_RECURSE ${WORK_DIR})
