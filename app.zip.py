import zipfile,sys
z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)
z.writestr('manifest.json','{"uuid":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"}')
z.writestr('main.js','console.log(1)\n'*200)
z.writestr('res/icon.bin',bytes(range(256))*8)
z.close()
