# Run by cpack on the staged install before it is packed: Debian's
# packages hold their manual pages and changelog compressed to the most
# and without a time stamp (gzip -9n), and folders for all to read. The
# install makes folders as the packager's umask says, whatever CMake is
# told.
function(compress file)
	execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE status)
	if(NOT status EQUAL 0)
		message(FATAL_ERROR "cannot compress ${file}")
	endif()
endfunction()

set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(GLOB_RECURSE pages ${root}/share/man/*)
foreach(page IN LISTS pages)
	if(NOT page MATCHES "\\.gz$")
		compress(${page})
	endif()
endforeach()
set(changelog ${root}/${CPACK_VARNOCK_DOCDIR}/changelog)
file(COPY_FILE ${CPACK_VARNOCK_CHANGELOG} ${changelog})
file(CHMOD ${changelog} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
	WORLD_READ)
compress(${changelog})
file(CHMOD_RECURSE ${root} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
	OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
