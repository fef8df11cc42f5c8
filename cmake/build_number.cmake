# The build number of the version block: the time of the commit built (its committer date, in
# seconds since 1970), which a shallow clone gives as the full history does and which grows from
# one commit to the next (commits made within the same second share it). The version's two lower
# fields hold it, 16 bits each: 1.0.<number >> 16>.<number & 0xffff>. Nothing (0) for a tree
# without git history.
function(orvessa_build_number source_dir out_var)
  execute_process(COMMAND git log -1 --format=%ct HEAD WORKING_DIRECTORY ${source_dir}
    OUTPUT_VARIABLE number RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT result EQUAL 0 OR NOT number MATCHES "^[0-9]+$")
    set(number 0)
  endif()
  set(${out_var} ${number} PARENT_SCOPE)
endfunction()
