# The demo's content beside the compiled scripts in the game's data folder: models from their
# descriptions (dgomake), the sound-effect groups ("prp") and their short sounds (tonemake).
set(game_data_dir ${CMAKE_BINARY_DIR}/game)
add_executable(tonemake ${CMAKE_SOURCE_DIR}/data/tonemake.cpp)

set(game_content)
file(GLOB_RECURSE game_models CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/data ${CMAKE_SOURCE_DIR}/data/*.desc)
foreach(desc ${game_models})
  string(REGEX REPLACE "\\.desc$" ".dgo" model ${desc})
  get_filename_component(model_dir ${game_data_dir}/${model} DIRECTORY)
  add_custom_command(
    OUTPUT ${game_data_dir}/${model}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${model_dir}
    COMMAND $<TARGET_FILE:dgomake> ${CMAKE_SOURCE_DIR}/data/${desc} ${game_data_dir}/${model}
    DEPENDS dgomake ${CMAKE_SOURCE_DIR}/data/${desc}
    COMMENT "Writing data/${model}"
    VERBATIM)
  list(APPEND game_content ${game_data_dir}/${model})
endforeach()

file(GLOB_RECURSE game_groups CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/data ${CMAKE_SOURCE_DIR}/data/*.prp)
foreach(group ${game_groups})
  add_custom_command(
    OUTPUT ${game_data_dir}/${group}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/${group} ${game_data_dir}/${group}
    DEPENDS ${CMAKE_SOURCE_DIR}/data/${group}
    VERBATIM)
  list(APPEND game_content ${game_data_dir}/${group})
endforeach()

# name, pitch in Hz, length in ms
set(game_sounds "tz/se/tick 1760 60" "tz/se/chime 660 600")
foreach(sound ${game_sounds})
  separate_arguments(sound)
  list(GET sound 0 name)
  list(GET sound 1 hz)
  list(GET sound 2 ms)
  get_filename_component(sound_dir ${game_data_dir}/${name}.wav DIRECTORY)
  add_custom_command(
    OUTPUT ${game_data_dir}/${name}.wav
    COMMAND ${CMAKE_COMMAND} -E make_directory ${sound_dir}
    COMMAND $<TARGET_FILE:tonemake> ${game_data_dir}/${name}.wav ${hz} ${ms}
    DEPENDS tonemake
    COMMENT "Writing data/${name}.wav"
    VERBATIM)
  list(APPEND game_content ${game_data_dir}/${name}.wav)
endforeach()

add_custom_target(game_content ALL DEPENDS ${game_content})
add_dependencies(game game_content)
