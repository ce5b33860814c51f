<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="utf-8"/>
  <xsl:template match="/page">
    <html>
      <head>
        <link rel="stylesheet" href="../Common/main.css"/>
        <script src="../Common/main.js"></script>
      </head>
      <body>
        <h1><xsl:value-of select="title"/></h1>
        <xsl:copy-of select="body/node()"/>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
