# Runs cmake/gen_strings.cmake on small tables: every faulty one must stop the generator with a
# message that names the fault, and a sound one must give the named ids and both tables.
# Usage: cmake -DGEN=gen_strings.cmake -DWORK=dir -P gen_strings_check.cmake
string(ASCII 9 t)
set(n "\n")

# name, table, what the generator must say
set(bad_names no_name empty_name bad_form lower_case one_id_two_names same_entry_twice
    one_name_two_ids id_too_large leading_zero missing_text)
set(no_name_table "104${t}网络组件初始化失败${n}")
set(no_name_says "id 104 has no name")
set(empty_name_table "104${t}${t}网络组件初始化失败${n}")
set(empty_name_says "id 104 has no name")
set(bad_form_table "104${t}IDS_SOCKETS${t}x${n}")
set(bad_form_says "id 104: the name \"IDS_SOCKETS\" is not of the form kIdsName")
set(lower_case_table "104${t}kIdssockets${t}x${n}")
set(lower_case_says "id 104: the name \"kIdssockets\" is not of the form kIdsName")
set(one_id_two_names_table "104${t}kIdsA${t}x${n}22884${t}kIdsB${t}y${n}104${t}kIdsC${t}z${n}")
set(one_id_two_names_says "id 104 is there twice (kIdsA and kIdsC)")
set(same_entry_twice_table "104${t}kIdsA${t}x${n}104${t}kIdsA${t}x${n}")
set(same_entry_twice_says "id 104 is there twice (kIdsA and kIdsA)")
set(one_name_two_ids_table "104${t}kIdsA${t}x${n}22884${t}kIdsA${t}y${n}")
set(one_name_two_ids_says "kIdsA names two ids: 104 and 22884")
set(id_too_large_table "65536${t}kIdsA${t}x${n}")
set(id_too_large_says "id 65536 is not a string id")
set(leading_zero_table "0104${t}kIdsA${t}x${n}")
set(leading_zero_says "id 0104 is not a string id")
set(missing_text_table "104${t}kIdsA${n}")
set(missing_text_says "id 104 has no name")

set(failures "")
foreach(case IN LISTS bad_names)
  set(dir "${WORK}/${case}")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/strings.txt" "# a comment${n}57643${t}kIdsAppName${t}网络硬盘${n}${${case}_table}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DIN=${dir}/strings.txt -DRC=${dir}/out.rc -DCPP=${dir}/out.cpp
                          -DHDR=${dir}/out.h -P ${GEN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${err}" "${${case}_says}" at)
  if(rc EQUAL 0)
    string(APPEND failures "${case}: accepted\n")
  elseif(at EQUAL -1)
    string(APPEND failures "${case}: no \"${${case}_says}\" in:\n${err}\n")
  endif()
  if(EXISTS "${dir}/out.h")
    string(APPEND failures "${case}: a header was written\n")
  endif()
endforeach()

# A sound table: texts with a separator, a backslash and a tab keep them, and each id has its name.
set(dir "${WORK}/sound")
file(REMOVE_RECURSE "${dir}")
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${dir}/strings.txt"
  "# comment${n}${n}57643${t}kIdsAppName${t}网络硬盘${n}23939${t}kIdsBadCharacters${t}a;b\\${n}104${t}kIdsSocketsFailed${t}x${t}y${n}")
execute_process(COMMAND ${CMAKE_COMMAND} -DIN=${dir}/strings.txt -DRC=${dir}/out.rc -DCPP=${dir}/out.cpp
                        -DHDR=${dir}/out.h -P ${GEN}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  string(APPEND failures "sound: refused:\n${err}\n")
else()
  file(READ "${dir}/out.h" header)
  file(READ "${dir}/out.cpp" table)
  foreach(want "constexpr uint32_t kIdsAppName = 57643;" "constexpr uint32_t kIdsBadCharacters = 23939;"
               "constexpr uint32_t kIdsSocketsFailed = 104;")
    string(FIND "${header}" "${want}" at)
    if(at EQUAL -1)
      string(APPEND failures "sound: no \"${want}\" in the header:\n${header}\n")
    endif()
  endforeach()
  foreach(want "{23939, \"a;b\\\\\"}" "{104, \"x${t}y\"}")
    string(FIND "${table}" "${want}" at)
    if(at EQUAL -1)
      string(APPEND failures "sound: no ${want} in the native table:\n${table}\n")
    endif()
  endforeach()
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
